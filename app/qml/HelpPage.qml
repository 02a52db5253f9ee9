import QtQuick
import QtQuick.Layouts

// The help tab: the publisher's file check, the support report and the
// launcher's own updates.
ColumnLayout {
    id: page

    required property QtObject viewModel

    spacing: 17

    Heading {
        Layout.fillWidth: true
        title: "Помощь"
        detail: "Если игра не запускается или требует обновления, начните с центра игры."
    }
    Card {
        objectName: "gameCenterCard"
        Layout.fillWidth: true
        symbol: "arrow.clockwise"
        title: "Проверка файлов игры"
        detail: "В Lesta Game Center откройте «Настройки игры» и выберите «Восстановить игру»."
        action: page.viewModel.installState !== "notInstalled" ? "Центр игры" : ""
        actionEnabled: !page.viewModel.busy
        onTriggered: page.viewModel.play()
    }
    Card {
        objectName: "reportCard"
        Layout.fillWidth: true
        symbol: "doc.text"
        title: "Отчёт для поддержки"
        detail: "Сохраните сведения о Mac, версии игры и последнем сбое."
        action: "Сохранить отчёт"
        actionEnabled: !page.viewModel.busy
        onTriggered: page.viewModel.exportDiagnostics()
    }
    Card {
        objectName: "updateCard"
        Layout.fillWidth: true
        symbol: "arrow.down.circle"
        title: "Обновление Treadbox"
        detail: "Текущая версия: " + page.viewModel.appVersionLabel + ". Игровые файлы и настройки сохраняются."
        action: page.viewModel.availableUpdateVersion !== ""
                ? "Установить " + page.viewModel.availableUpdateVersion
                : (page.viewModel.checkingUpdates ? "Проверяем…" : "Проверить обновления")
        actionEnabled: !page.viewModel.busy
        onTriggered: {
            if (page.viewModel.availableUpdateVersion !== "")
                page.viewModel.installAvailableUpdate()
            else
                page.viewModel.checkForUpdates(true)
        }
    }
}
