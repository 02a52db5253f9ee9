import QtQuick

// The launcher's one window: the top bar with the tabs, and below it a
// scrolling column with the selected tab's page, the update banner and the
// feedback box. The selected tab is the window's only state of its own.
Window {
    id: root

    required property QtObject viewModel
    // The cover image's file, empty when none ships.
    property url cover

    // "game", "mods" or "help".
    property string section: "game"
    // Where the background extends under the title bar (macOS), the band at
    // the top that holds the window's buttons; the content starts below it.
    property real titleBarHeight: 0
    // How this window runs, when whoever opened it says so (a demonstration
    // against stand-in programs shows a band under the tabs); the product
    // leaves it empty.
    property string notice: ""

    readonly property string feedbackMessage: {
        if (viewModel.error !== "")
            return viewModel.error
        if (section === "game" && viewModel.systemIssue !== "")
            return viewModel.systemIssue
        return viewModel.status
    }

    title: "Treadbox"
    width: 920
    height: 560
    minimumWidth: 830
    minimumHeight: 545
    color: Theme.background

    onSectionChanged: {
        viewModel.clearMessages()  // the view model keeps them while an action runs
        viewModel.setWatchingMods(section === "mods")
    }

    // The silent update check runs once, when the window is first shown.
    property bool shownOnce: false
    onVisibleChanged: {
        if (visible && !shownOnce) {
            shownOnce = true
            viewModel.checkForUpdates(false)
        }
    }

    // Changes made outside the launcher show when the user comes back.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                root.viewModel.refreshReadiness()
        }
    }

    TopBar {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: root.titleBarHeight
        section: root.section
        onChosen: key => root.section = key
    }
    Rectangle {
        id: separator
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        height: 1
        color: Theme.line
    }
    NoticeStrip {
        id: noticeStrip
        objectName: "noticeStrip"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: separator.bottom
        visible: root.notice !== ""
        height: visible ? implicitHeight : 0
        text: root.notice
    }
    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: noticeStrip.bottom
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: (scroller.width - width) / 2
            y: 24
            width: Math.min(1180, scroller.width - 60)
            spacing: 18

            Loader {
                id: pageLoader
                width: parent.width
                sourceComponent: root.section === "mods" ? modsPage
                               : root.section === "help" ? helpPage : gamePage
            }
            UpdateBanner {
                objectName: "updateBanner"
                width: parent.width
                visible: root.viewModel.availableUpdateVersion !== ""
                version: root.viewModel.availableUpdateVersion
                notes: root.viewModel.availableUpdateNotes
                installEnabled: !root.viewModel.busy
                onInstall: root.viewModel.installAvailableUpdate()
            }
            FeedbackBox {
                objectName: "feedbackBox"
                width: parent.width
                visible: root.feedbackMessage !== ""
                message: root.feedbackMessage
                isError: root.viewModel.error !== ""
                busy: root.viewModel.busy
                progress: root.viewModel.progress
            }
        }
    }

    // The scroll indicator: a thin bar at the right edge while the page is
    // taller than the window.
    Rectangle {
        objectName: "scrollIndicator"
        visible: scroller.visibleArea.heightRatio < 1
        x: scroller.width - width - 3
        y: scroller.y + scroller.visibleArea.yPosition * scroller.height
        width: 6
        height: scroller.visibleArea.heightRatio * scroller.height
        radius: 3
        color: Qt.rgba(1, 1, 1, 0.25)
    }

    Component {
        id: gamePage
        GamePage {
            viewModel: root.viewModel
            cover: root.cover
            onShowMods: root.section = "mods"
        }
    }
    Component {
        id: modsPage
        ModsPage {
            viewModel: root.viewModel
        }
    }
    Component {
        id: helpPage
        HelpPage {
            viewModel: root.viewModel
        }
    }
}
