/*
 * Sorts the program's arguments into host options and device arguments. ParseProgramArguments
 * walks the list once: arguments beginning with "--" fill HostOptions, and the others lose one
 * leading "/" or "-" and go to ParseParam in their given order. ParseParam stores options in its
 * own object but the files to open in four globals, which keep their values until
 * ResetCommandLineFiles. Order matters: once a batch file is named, each later device argument is
 * its parameter, while host options are still recognised after it.
 */
#include "app/shell/command_line.h"

#include <cerrno>
#include <cstdlib>

#include "foundation/text/file_utils.h"

CString g_cmdLineLogLayer;
CString g_cmdLineShapefile;
CString g_cmdLineBatchFile;
CString g_cmdLineBatchParams;

// Needed before a second parse in the same process: a batch file left from the first would turn
// the next device arguments into its parameters.
void ResetCommandLineFiles() {
  g_cmdLineLogLayer.Empty();
  g_cmdLineShapefile.Empty();
  g_cmdLineBatchFile.Empty();
  g_cmdLineBatchParams.Empty();
}

namespace {

bool EndsWith(const CString& text, const char16_t* ending) {
  const int n = static_cast<int>(std::char_traits<char16_t>::length(ending));
  // The length is compared first, so a text shorter than the ending is simply no match. Case is
  // ignored: "\two.VGP" ends with ".vgp".
  return text.GetLength() >= n && text.Right(n).CompareNoCase(ending) == 0;
}

// "%ld" as the device reads it: an optional sign and digits; anything else
// leaves the value as it was.
void ScanLong(const CString& text, long& value) {
  const std::string s = platform::ToUtf8(text.view());
  char* end = nullptr;
  // strtol sets errno on a number out of range but does not clear it on success, so an older error
  // would otherwise reject a good number.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // No digits leaves end at the start, so "abc" changes nothing. Text after the digits is ignored:
  // "640x" gives 640.
  if (end != s.c_str() && errno == 0) value = v;
}

}  // namespace

void CPlotmarkCommandLineInfo::ParseParam(const CString& argument) {
  // An empty argument has no first character to test below, and it must not add a stray space to
  // the batch parameters.
  if (argument.IsEmpty()) return;
  // Everything after the batch file is the batch file's own: a parameter
  // "cd" is no data folder "d", and a parameter "x.vgp" opens nothing.
  if (!g_cmdLineBatchFile.IsEmpty()) {
    // The space goes only between parameters: "a" and "b" become "a b".
    if (!g_cmdLineBatchParams.IsEmpty()) g_cmdLineBatchParams += u" ";
    g_cmdLineBatchParams += argument;
    return;
  }
  const char16_t first = argument[0];
  const char16_t upper = (first >= u'a' && first <= u'z') ? static_cast<char16_t>(first - 32) : first;
  // The first letter alone decides, so "mlayer.vgp" is the M option; a file whose name begins with
  // one of these letters needs a path in front. A colon in second place marks a drive, so
  // "C:\x.pmb" goes on to the file endings.
  const bool option = (upper == u'C' || upper == u'W' || upper == u'H' || upper == u'M' || upper == u'L') &&
                      !(argument.GetLength() >= 2 && argument[1] == u':');
  if (option) {
    const CString rest = argument.Mid(1);
    switch (upper) {
      case u'C':
        // Set for a bare "C" too, which tells "use the program folder" apart from no C option at
        // all. Only the option letter ignores case; the folder keeps its spelling.
        m_dataFolderSet = true;
        m_dataFolder = rest;
        break;
      case u'W':
        if (argument.GetLength() >= 2) ScanLong(rest, m_width);
        break;
      case u'H':
        if (argument.GetLength() >= 2) ScanLong(rest, m_height);
        break;
      case u'M': m_secondInstance = true; break;
      case u'L':
        // A bare "L" names nothing, so the arguments after it are still read as options and files.
        if (argument.GetLength() >= 2) g_cmdLineBatchFile = rest;
        break;
      default: break;
    }
    return;
  }
  if (EndsWith(argument, u".vgp")) {
    // A later log layer replaces an earlier one; the same holds for shapefiles.
    g_cmdLineLogLayer = argument;
  } else if (EndsWith(argument, u".shp")) {
    g_cmdLineShapefile = argument;
  } else {
    // Reached at most once between resets, because from then on the batch branch at the top takes
    // each argument.
    g_cmdLineBatchFile = argument;
  }
}

// The option names and screen sizes are repeated from ParseProgramArguments, so a change there has
// to be made here too. The text is a literal; the caller does not free it.
const char* ProgramUsage() {
  return "usage: plotmark [host options] [C[FOLDER]] [W<width>] [H<height>] [M] [L<batch file>]\n"
         "                [FILE.vgp] [FILE.shp] [BATCH.pmb [PARAMETERS...]]\n"
         "Device arguments (device paths, \"\\\" separated, under the device root):\n"
         "  C, CFOLDER       the data folder: the program folder, or FOLDER\n"
         "  W640, H480       the window size (kept, not applied)\n"
         "  M                allow a second instance on the same device root\n"
         "  LFILE            the batch file to run after start-up\n"
         "  FILE.vgp         a log to open as the active log; FILE.shp a shapefile to show\n"
         "  any other        the batch file; every argument after it is its parameter\n"
         "Host options:\n"
         "  --root FOLDER    the folder that stands for the device's file system\n"
         "                   (default: $PLOTMARK_ROOT or ~/.plotmark/device)\n"
         "  --libdir FOLDER  the host folder of the program folder's libraries\n"
         "  --branding N     the branding edition (default: none)\n"
         "  --headless       run without a window, even where a display exists\n"
         "  --unattended     accept every dialog as it opens (OK), for runs with no\n"
         "                   one at the screen\n"
         "  --screen WxH     the device screen: 240x320, 320x240, 480x640 (default),\n"
         "                   640x480 or 800x480\n"
         "  --gps-device COMn:=PATH   the host device of a serial port (also\n"
         "                   $PLOTMARK_COMM, \"COM1:=/dev/ttyUSB0;COM2:=...\")\n"
         "  --gps-tcp HOST:PORT       read the TCP GPS source instead of the serial port\n"
         "  --gps-source receiver|simulator|manual   the GPS source to start with\n"
         "  --quit-after SECONDS      run the exit sequence after SECONDS\n"
         "  --device-maker TEXT       the device maker the device tests read\n"
         "  --gps SECONDS    print every processed fix for SECONDS, then end\n"
         "  --check-hooks    start up, list every services hook left empty, then end\n";
}

// Stops at the first bad option; what was read before it stays in host, info and the globals.
// --help does not stop the walk, so a bad option after it still fails.
bool ParseProgramArguments(const std::vector<std::string>& arguments, HostOptions& host,
                           CPlotmarkCommandLineInfo& info, std::string& error) {
  auto number = [&](const std::string& name, const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number from 0 to 1000000: "12x" stops before its end and "-3" is
    // below zero. A value too big for long comes back as the largest long and fails the upper
    // limit, so errno is not needed.
    if (text.empty() || *end || v < 0 || v > 1000000) {
      error = name + " wants a number, not \"" + text + "\"";
      return false;
    }
    out = static_cast<int>(v);
    return true;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Tested before the device arguments, where "-h" would lose its dash and become the H option.
    if (a == "--help" || a == "-h" || a == "-?") {
      host.help = true;
      continue;
    }
    if (a == "--headless") {
      host.headless = true;
      continue;
    }
    if (a == "--unattended") {
      host.unattended = true;
      continue;
    }
    if (a == "--check-hooks") {
      host.checkHooks = true;
      continue;
    }
    // The options without a value are handled above, since from here on the next argument is taken
    // as the value.
    if (a.rfind("--", 0) == 0) {
      if (i + 1 >= arguments.size()) {
        // A new option with a value belongs in this list as well, or it is called unknown when it
        // comes last.
        error = a == "--root" || a == "--libdir" || a == "--branding" || a == "--screen" || a == "--gps" ||
                        a == "--gps-device" || a == "--gps-tcp" || a == "--gps-source" || a == "--quit-after" ||
                        a == "--device-maker"
                    ? a + " wants a value"
                    : "unknown option " + a;
        return false;
      }
      const std::string& v = arguments[++i];
      if (a == "--root") {
        host.root = v;
      } else if (a == "--libdir") {
        host.libdir = v;
      } else if (a == "--branding") {
        if (!number(a, v, host.branding)) return false;
      } else if (a == "--gps") {
        if (!number(a, v, host.gpsSeconds)) return false;
      } else if (a == "--quit-after") {
        if (!number(a, v, host.quitAfterSeconds)) return false;
      } else if (a == "--screen") {
        int w = 0, h = 0;
        char x = 0, extra = 0;
        // The fourth field catches trailing text: "480x640" fills three fields, "480x640p" four
        // and "480x" two, and only three is accepted.
        const bool ok = std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &extra) == 3 && (x == 'x' || x == 'X') &&
                        ((w == 240 && h == 320) || (w == 320 && h == 240) || (w == 480 && h == 640) ||
                         (w == 640 && h == 480) || (w == 800 && h == 480));
        if (!ok) {
          error = "--screen wants one of 240x320, 320x240, 480x640, 640x480, 800x480, not \"" + v + "\"";
          return false;
        }
        host.screenWidth = w;
        host.screenHeight = h;
      } else if (a == "--gps-device") {
        // The first "=" divides: "COM2:=/dev/ttyS1" gives "COM2:" and "/dev/ttyS1", and a path may
        // hold further "=" signs. Each use of the option adds a pair.
        const size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
          error = "--gps-device wants COMn:=PATH";
          return false;
        }
        host.commDevices.emplace_back(v.substr(0, eq), v.substr(eq + 1));
      } else if (a == "--gps-tcp") {
        // The last colon is taken as the one before the port. Only the form is checked here; the
        // text is kept whole.
        const size_t colon = v.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == v.size()) {
          error = "--gps-tcp wants HOST:PORT";
          return false;
        }
        host.gpsTcp = v;
      } else if (a == "--gps-source") {
        if (v == "receiver") host.gpsSource = 0;
        else if (v == "simulator") host.gpsSource = 1;
        else if (v == "manual") host.gpsSource = 2;
        else {
          error = "--gps-source wants receiver, simulator or manual";
          return false;
        }
      } else if (a == "--device-maker") {
        host.deviceMaker = v;
      } else {
        error = "unknown option " + a;
        return false;
      }
      continue;
    }
    // A device argument: the platform's parser takes off one leading "/" or "-".
    std::string device = a;
    // "/M" and "-m" both reach the M option, while device paths begin with "\" and keep it. A lone
    // "-" becomes empty, which ParseParam ignores.
    if (!device.empty() && (device[0] == '/' || device[0] == '-')) device.erase(0, 1);
    info.ParseParam(platform::FromUtf8(device));
  }
  return true;
}
