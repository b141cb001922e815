// The one road by which the file formats tell the user about a failure that
// the program shows in a message box (INI file errors, XML syntax errors,
// a failed save or restructure). Until message boxes exist the report goes to
// standard error; the user interface (and tests) install their own reporter.
#pragma once

#include <functional>

#include "platform/cstring.h"

// text: the message; caption: the title of the box.
using FileErrorReporter = std::function<void(const CString& text, const CString& caption)>;

// Shows (or logs) one file error through the installed reporter.
void ReportFileError(const CString& text, const CString& caption);

// Installs a reporter and returns the previous one; an empty reporter
// restores the default (standard error).
FileErrorReporter SetFileErrorReporter(FileErrorReporter reporter);
