/*
 * Holds one process-wide reporter behind a lock and hands file errors to it, or to standard error
 * while none is set.
 */
#include "foundation/formats/file_error.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex g_lock;
FileErrorReporter g_reporter;

void ReportToStandardError(const CString& text, const CString& caption) {
  std::fprintf(stderr, "%s: %s\n", platform::ToUtf8(caption.view()).c_str(), platform::ToUtf8(text.view()).c_str());
}

}  // namespace

void ReportFileError(const CString& text, const CString& caption) {
  FileErrorReporter reporter;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Copied so that the call runs without the lock: a reporter may then report or install another
    // without deadlock.
    reporter = g_reporter;
  }
  if (reporter) reporter(text, caption);
  else ReportToStandardError(text, caption);
}

FileErrorReporter SetFileErrorReporter(FileErrorReporter reporter) {
  std::lock_guard<std::mutex> hold(g_lock);
  return std::exchange(g_reporter, std::move(reporter));
}
