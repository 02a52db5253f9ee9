/*
 * Builds each download failure as a kind with a Russian message for the user; the HTTP status and
 * both digests are also kept on the error, so callers need not parse the text.
 */
#include "basalt/download/downloader_error.h"

namespace basalt {

DownloaderError DownloaderError::httpError(int status) {
  DownloaderError error(Kind::httpError, "Ошибка HTTP при скачивании: " + std::to_string(status));
  error.status_ = status;
  return error;
}

// Only the first 12 characters of each digest go into the message, so a 64-character SHA-256 shows
// as a short prefix and an ellipsis; a shorter or empty digest is taken whole.
DownloaderError DownloaderError::checksumMismatch(std::string expected, std::string actual) {
  // Digests are ASCII hexadecimal, so 12 bytes are 12 characters.
  DownloaderError error(Kind::checksumMismatch, "Не совпала контрольная сумма SHA-256 (ожидалось " +
                                                    expected.substr(0, 12) + "..., получено " + actual.substr(0, 12) +
                                                    "...)");
  error.expected_ = std::move(expected);
  error.actual_ = std::move(actual);
  return error;
}

DownloaderError DownloaderError::invalidResponse() {
  return DownloaderError(Kind::invalidResponse, "Некорректный ответ сервера при скачивании");
}

DownloaderError DownloaderError::chunkAssemblyFailed() {
  return DownloaderError(Kind::chunkAssemblyFailed, "Не удалось собрать скачанные фрагменты файла");
}

}  // namespace basalt
