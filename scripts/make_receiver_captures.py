#!/usr/bin/env python3
"""Writes the receiver captures of positioning/gps/captures/: small NMEA logs,
one per pattern a real receiver shows, with correct checksums (except where a
capture is about a bad one). Run it again after changing a pattern."""
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "positioning", "gps", "captures")


def nmea(body, bad=False):
    s = 0
    for c in body:
        s ^= ord(c)
    if bad:
        s ^= 0x5A
    return "$%s*%02X\r\n" % (body, s)


def hms(t):
    hundredths = round(t * 100)
    whole, frac = divmod(hundredths, 100)
    return "%02d%02d%02d.%02d" % (whole // 3600, whole // 60 % 60, whole % 60, frac)


def lat(i):
    minutes = 58.6386 + 0.00271 * i
    return "44%08.5f" % minutes, "N"


def lon(i):
    minutes = 15.8298 - 0.00113 * i
    return "093%08.5f" % minutes, "W"


def gga(t, i, talker="GP", quality=1, sats=9, alt=None, age="", station=""):
    la, ns = lat(i)
    lo, ew = lon(i)
    altitude = "%.3f" % (262.4 + 0.1 * i) if alt is None else alt
    return nmea("%sGGA,%s,%s,%s,%s,%s,%d,%02d,0.9,%s,M,-31.2,M,%s,%s" %
                (talker, hms(t), la, ns, lo, ew, quality, sats, altitude, age, station))


def rmc(t, i, talker="GP", status="A", mode="A", date="150526"):
    la, ns = lat(i)
    lo, ew = lon(i)
    return nmea("%sRMC,%s,%s,%s,%s,%s,%s,%.2f,%.1f,%s,1.9,E,%s" %
                (talker, hms(t), status, la, ns, lo, ew, 5.0 + 0.1 * i, 30.0 + i, date, mode))


def vtg(i, talker="GP"):
    return nmea("%sVTG,%.1f,T,,M,%.2f,N,%.2f,K,A" % (talker, 30.0 + i, 5.0 + 0.1 * i, (5.0 + 0.1 * i) * 1.852))


def gll(t, i, talker="GP"):
    la, ns = lat(i)
    lo, ew = lon(i)
    return nmea("%sGLL,%s,%s,%s,%s,%s,A,A" % (talker, la, ns, lo, ew, hms(t)))


def gsa(talker="GP"):
    return nmea("%sGSA,A,3,02,05,09,13,15,16,18,20,26,,,,1.63,0.92,1.35" % talker)


def gsv(talker="GP"):
    return (nmea("%sGSV,3,1,10,02,72,312,43,05,45,090,40,07,12,048,,09,33,205,37" % talker) +
            nmea("%sGSV,3,2,10,13,58,140,45,15,08,318,21,16,21,270,30,18,64,038,46" % talker) +
            nmea("%sGSV,3,3,10,20,05,172,16,26,40,101,35" % talker))


def gns(t, i, talker="GN"):
    la, ns = lat(i)
    lo, ew = lon(i)
    return nmea("%sGNS,%s,%s,%s,%s,%s,AA,12,0.9,262.4,-31.2,," % (talker, hms(t), la, ns, lo, ew))


def pashr(t, i, alt=None, whole_seconds=True):
    la = "44%08.5f" % (58.6386 + 0.00271 * i)
    lo = "093%08.5f" % (15.8298 - 0.00113 * i)
    altitude = "%08.2f" % (262.4 + 0.1 * i) if alt is None else alt
    return nmea("PASHR,POS,0,12,%s,%s,N,%s,W,%s,,%05.1f,005.5,000.0,01.6,00.9,01.3,00.8,GA00" %
                (hms(t)[:6] + ".00" if whole_seconds else hms(t), la, lo, altitude, 30.0 + i))


T0 = 15 * 3600 + 42 * 60 + 10


def captures():
    c = {}
    c["gga_first_1hz"] = "".join(gga(T0 + i, i, quality=2) + rmc(T0 + i, i, mode="D") + vtg(i) for i in range(8))
    c["rmc_first_ublox"] = "".join(rmc(T0 + i, i, "GN") + vtg(i, "GN") + gga(T0 + i, i, "GN") + gsa("GN") +
                                   gsv("GP") + gll(T0 + i, i, "GN") for i in range(8))
    c["gns_rmc"] = "".join(gns(T0 + i, i) + rmc(T0 + i, i, "GN") for i in range(6))
    c["gll_only"] = "".join(gll(T0 + i, i) for i in range(6))
    c["rmc_only"] = "".join(rmc(T0 + i, i) for i in range(6))
    # 5 Hz with GSA each epoch and a GSV block once a second.
    c["gga_gsa_gsv_5hz"] = "".join(gga(T0 + i * 0.2, i) + gsa() + rmc(T0 + i * 0.2, i) +
                                   (gsv() if i % 5 == 4 else "") for i in range(12))
    # RTK, fixed and float: at 10 Hz, and at 1 Hz with the receiver's own
    # position sentence (whose time has whole seconds).
    c["rtk_10hz"] = "".join(gga(T0 + i * 0.1, i, "GN", quality=4 if i % 3 else 5, sats=24, age="1.0",
                                station="0031") + rmc(T0 + i * 0.1, i, "GN", mode="R") for i in range(15))
    c["rtk_pashr_1hz"] = "".join(gga(T0 + i, i, "GN", quality=4 if i % 3 else 5, sats=24, age="1.0",
                                     station="0031") + pashr(T0 + i, i) + rmc(T0 + i, i, "GN", mode="R")
                                 for i in range(6))
    # The same at 10 Hz: the receiver's own sentence carries the tenths.
    c["rtk_pashr_10hz"] = "".join(gga(T0 + i * 0.1, i, "GN", quality=4, sats=24, age="1.0", station="0031") +
                                  pashr(T0 + i * 0.1, i, whole_seconds=False) + rmc(T0 + i * 0.1, i, "GN", mode="R")
                                  for i in range(12))
    # RMC at 5 Hz and GGA once a second, the log starting at an epoch
    # without GGA.
    c["rmc_5hz_gga_1hz"] = "".join((gga(T0 + 0.8 + i * 0.2, i, "GN") if i % 5 == 1 else "") +
                                   rmc(T0 + 0.8 + i * 0.2, i, "GN") for i in range(12))
    # A bad checksum costs its sentence: here the RMC of the third epoch.
    c["checksum_errors"] = "".join(gga(T0 + i, i) + (rmc(T0 + i, i, mode="A").replace("*", "*") if i != 2 else
                                                     nmea(rmc(T0 + i, i)[1:-5], bad=True)) for i in range(6))
    # 2100 bytes without a line end (a receiver's binary burst), then epochs.
    c["overflowed_line"] = "".join(gga(T0 + i, i) + rmc(T0 + i, i) for i in range(2)) + "B" * 2100 + "\r\n" + \
        "".join(gga(T0 + i, i) + rmc(T0 + i, i) for i in range(2, 6))
    # A cold start: sentences without a time or position, then void ones with a
    # time, then fixes.
    cold = "".join(nmea("GPRMC,,V,,,,,,,,,,N") + nmea("GPGGA,,,,,,0,00,99.99,,,,,,") for _ in range(3))
    cold += "".join(nmea("GPRMC,%s,V,,,,,,,150526,,,N" % hms(T0 + i)) + nmea("GPGGA,%s,,,,,0,00,99.99,,,,,," % hms(T0 + i))
                    for i in range(2))
    cold += "".join(rmc(T0 + i, i) + gga(T0 + i, i) for i in range(2, 7))
    c["cold_start"] = cold
    # The talker changes: GPS alone, then the combined talker, then GLONASS.
    c["talker_changes"] = "".join(gga(T0 + i, i, "GP" if i < 3 else "GN" if i < 6 else "GL") +
                                  rmc(T0 + i, i, "GP" if i < 3 else "GN" if i < 6 else "GL") for i in range(9))
    # The receiver changes what it sends: GGA and RMC, then RMC, VTG and GGA,
    # then RMC alone.
    changes = "".join(gga(T0 + i, i) + rmc(T0 + i, i) for i in range(4))
    changes += "".join(rmc(T0 + i, i) + vtg(i) + gga(T0 + i, i) for i in range(4, 8))
    changes += "".join(rmc(T0 + i, i) for i in range(8, 11))
    c["changes_mid_stream"] = changes
    return c


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, text in captures().items():
        with open(os.path.join(OUT, name + ".nmea"), "w", newline="") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
