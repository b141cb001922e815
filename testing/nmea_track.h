// A moving track as a receiver sends it: gpsbabel writes a GPX track north
// along 93° W from 45° N (one point a second, differential, 9 satellites) as
// NMEA, RMC and GGA each second.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "testing/test_env.h"

namespace testing_env {

inline double TrackLatitude(int i, double stepDegrees) { return 45.0 + i * stepDegrees; }

// The whole NMEA text of a track through the points (latitude, longitude in
// degrees), `perSecond` points a second (a 10 Hz receiver: 10; gpsbabel
// writes thousandths of a second then).
inline std::string GpsbabelNmea(const std::vector<std::pair<double, double>>& points, int perSecond = 1) {
  const std::string folder = MakeTempFolder("track");
  std::ofstream gpx(folder + "/track.gpx");
  gpx << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
  for (size_t i = 0; i < points.size(); ++i) {
    char point[260], time[32];
    const int ms = static_cast<int>(i) * 1000 / perSecond;
    if (perSecond == 1) std::snprintf(time, sizeof time, "12:00:%02d", static_cast<int>(i));
    else std::snprintf(time, sizeof time, "12:%02d:%02d.%03d", ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    std::snprintf(point, sizeof point,
                  "<trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>300</ele><time>2024-03-10T%sZ</time>"
                  "<fix>dgps</fix><sat>9</sat><hdop>0.9</hdop></trkpt>\n",
                  points[i].first, points[i].second, time);
    gpx << point;
  }
  gpx << "</trkseg></trk></gpx>\n";
  gpx.close();
  std::string out;
  if (RunCommand("gpsbabel -i gpx -f " + folder + "/track.gpx -o nmea,gpgsa=0 -F " + folder + "/track.nmea", &out) !=
      0) {
    ADD_FAILURE() << out;
    return {};
  }
  std::ifstream in(folder + "/track.nmea", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `points` points north along 93° W from 45° N, `stepDegrees` apart.
inline std::string GpsbabelTrackNmea(int points, double stepDegrees, int perSecond = 1) {
  std::vector<std::pair<double, double>> track;
  for (int i = 0; i < points; ++i) track.emplace_back(TrackLatitude(i, stepDegrees), -93.0);
  return GpsbabelNmea(track, perSecond);
}

// `points` points round a circle of `radiusMetres` about 45° N 93° W,
// `pointsPerTurn` to a turn: a field's edge driven round.
inline std::string GpsbabelCircleNmea(int points, double radiusMetres, int pointsPerTurn, int perSecond) {
  std::vector<std::pair<double, double>> track;
  const double metresPerDegree = 111320.0;
  for (int i = 0; i < points; ++i) {
    const double a = 2 * 3.14159265358979 * i / pointsPerTurn;
    track.emplace_back(45.0 + radiusMetres * std::sin(a) / metresPerDegree,
                       -93.0 + radiusMetres * std::cos(a) / (metresPerDegree * std::cos(45.0 * 3.14159265358979 / 180)));
  }
  return GpsbabelNmea(track, perSecond);
}

// The sentences of each second: its RMC line and the lines after it.
inline std::vector<std::string> SplitNmeaSeconds(const std::string& nmea) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < nmea.size()) {
    size_t end = nmea.find('\n', pos);
    std::string line = nmea.substr(pos, end == std::string::npos ? std::string::npos : end + 1 - pos);
    pos = end == std::string::npos ? nmea.size() : end + 1;
    if (line.rfind("$GPRMC", 0) == 0) out.push_back(line);
    else if (!out.empty()) out.back() += line;
  }
  return out;
}

// The lines of a receiver's log, each with its line end.
inline std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> out;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    end = end == std::string::npos ? log.size() : end + 1;
    out.push_back(log.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace testing_env
