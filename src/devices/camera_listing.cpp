// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/camera_listing.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <numeric>

namespace orvendel {

namespace {

// A listing is a page of text; anything much larger is not one.
constexpr qint64 largestListing = 1024 * 1024;
// No camera sends a picture wider or taller than this (8K is 7680 x 4320).
constexpr int largestSide = 16384;

// Message for a listing whose every format was left out, whether while parsing or by the size
// limit in keepWithinLimits.
const QString noFormat =
    QStringLiteral("This camera listing offers no video format that can be recorded.");

// Returned when neither a v4l2-ctl mark nor a "caps :" line is found. readCameraListing also uses
// it, prefixed with the path, for files holding a NUL byte.
const QString notAListing = QStringLiteral(
    "This is not a camera listing: give the output of \"v4l2-ctl --list-formats-ext\" or of "
    "\"gst-device-monitor-1.0 Video/Source\".");

// The caps of a V4L2 pixel format (its four-character code), as the V4L2
// source reports them; empty for a format GStreamer cannot take.
QString capsOfFourcc(const QString &fourcc)
{
    // Codes are compared whole and case-sensitively, so "Y16 " keeps its trailing space. MJPG and
    // JPEG both map to image/jpeg.
    static const QList<std::pair<const char *, const char *>> known = {
        {"YUYV", "video/x-raw, format=(string)YUY2"},
        {"UYVY", "video/x-raw, format=(string)UYVY"},
        {"YVYU", "video/x-raw, format=(string)YVYU"},
        {"NV12", "video/x-raw, format=(string)NV12"},
        {"NV21", "video/x-raw, format=(string)NV21"},
        {"NV16", "video/x-raw, format=(string)NV16"},
        {"YU12", "video/x-raw, format=(string)I420"},
        {"YV12", "video/x-raw, format=(string)YV12"},
        {"422P", "video/x-raw, format=(string)Y42B"},
        {"GREY", "video/x-raw, format=(string)GRAY8"},
        {"Y16 ", "video/x-raw, format=(string)GRAY16_LE"},
        {"RGB3", "video/x-raw, format=(string)RGB"},
        {"BGR3", "video/x-raw, format=(string)BGR"},
        {"MJPG", "image/jpeg"},
        {"JPEG", "image/jpeg"},
        {"H264", "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au"},
    };
    // A linear scan is enough for sixteen entries; the first match wins.
    for (const auto &[code, caps] : known) {
        if (fourcc == QLatin1String(code))
            return QString::fromLatin1(caps);
    }
    // An empty result tells V4l2Parser::format to count the format as skipped and to give its
    // later sizes null structures.
    return {};
}

// A name from the listing's own comment: its first line that is not a
// command or a source address, up to the first comma, full stop or
// parenthesis ("Logitech HD Pro Webcam C920 (uvcvideo, ...)").
QString nameFromComments(const QStringList &lines)
{
    // Only '#' lines are looked at, in order. The first that survives the filters and still has
    // text after cutting is the name.
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1Char('#')))
            continue;
        QString text = trimmed.mid(1).trimmed();
        // Skips the command lines a pasted listing starts with, "Source:" lines, "PARTIAL" markers
        // and lines that open with a parenthesis.
        if (text.isEmpty() || text.startsWith(QLatin1String("v4l2-ctl")) ||
            text.startsWith(QLatin1String("gst-device-monitor")) ||
            text.startsWith(QLatin1String("Source:"), Qt::CaseInsensitive) ||
            text.startsWith(QLatin1String("PARTIAL"), Qt::CaseInsensitive) ||
            text.startsWith(QLatin1Char('(')))
            continue;
        // Cuts at the first ", ", ". ", a final ".", " (" or ": ". For example, "Logitech C920
        // (uvcvideo)" becomes "Logitech C920".
        static const QRegularExpression cut(QStringLiteral(",\\s|\\.\\s|\\.$|\\s\\(|:\\s"));
        const QRegularExpressionMatch match = cut.match(text);
        if (match.hasMatch())
            text.truncate(match.capturedStart());
        text = text.trimmed();
        // A line that cuts down to nothing falls through to the next comment. The name is capped
        // at 80 characters.
        if (!text.isEmpty())
            return text.left(80);
    }
    return {};
}

GValue fractionValue(int numerator, int denominator)
{
    // The caller owns the returned value. discreteRate hands it to
    // gst_value_list_append_and_take_value, which takes it over.
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GST_TYPE_FRACTION);
    gst_value_set_fraction(&value, numerator, denominator);
    return value;
}

// Collects the v4l2-ctl listing's formats, size by size, with the rates
// of each size.
class V4l2Parser
{
public:
    // Copying is deleted because the object owns m_rates and m_size.
    V4l2Parser() = default;
    V4l2Parser(const V4l2Parser &) = delete;
    V4l2Parser &operator=(const V4l2Parser &) = delete;
    // Frees m_rates if the last size was never finished. Any pending m_size goes with its smart
    // pointer.
    ~V4l2Parser() { clearRates(); }

    void format(const QString &fourcc)
    {
        // A new format closes the size before it. Its rates are set on that size before it is
        // appended.
        finishSize();
        m_caps = capsOfFourcc(fourcc);
        if (m_caps.isEmpty())
            ++m_skipped;
    }

    // Takes the structure of the next size (null: one that could not be made).
    void size(GstStructure *structure)
    {
        // The previous size is appended with its rates before this one replaces it. A null
        // structure here makes the following interval lines ignored until the next size.
        finishSize();
        m_size = GstStructurePtr(structure);
    }

    const QString &formatCaps() const { return m_caps; }

    void discreteRate(int numerator, int denominator)
    {
        // Rates for a size that could not be made, or that belongs to an unknown format, are
        // dropped.
        if (!m_size)
            return;
        // The first discrete rate of a size turns m_rates into a list. Later rates are appended to
        // it.
        if (!m_hasRates) {
            g_value_init(&m_rates, GST_TYPE_LIST);
            m_hasRates = true;
        }
        // If a range came first, m_rates holds a fraction range, and later discrete rates are
        // ignored.
        if (!GST_VALUE_HOLDS_LIST(&m_rates))
            return;
        GValue rate = fractionValue(numerator, denominator);
        gst_value_list_append_and_take_value(&m_rates, &rate);
    }

    void rateRange(int minN, int minD, int maxN, int maxD)
    {
        // Only the first rate description of a size counts. A range after discrete rates is
        // ignored.
        if (!m_size || m_hasRates)
            return;
        g_value_init(&m_rates, GST_TYPE_FRACTION_RANGE);
        gst_value_set_fraction_range_full(&m_rates, minN, minD, maxN, maxD);
        m_hasRates = true;
    }

    // Closes the last size. Returns null when no size of a known format was seen.
    GstCapsPtr finish()
    {
        finishSize();
        return std::move(m_result);
    }

    int skipped() const { return m_skipped; }

private:
    void clearRates()
    {
        // Keeps the invariant that m_rates is initialised exactly when m_hasRates is true, so
        // g_value_unset never touches an unset value.
        if (m_hasRates)
            g_value_unset(&m_rates);
        m_hasRates = false;
    }

    void finishSize()
    {
        // A size with no interval lines gets no framerate field at all.
        if (GstStructure *s = m_size.get()) {
            // A one-entry list is stored as its lone fraction, so "30/1" becomes a plain fraction
            // and not the list "{ 30/1 }". gst_structure_set_value copies, so clearRates can free
            // m_rates afterwards.
            if (m_hasRates && GST_VALUE_HOLDS_LIST(&m_rates) &&
                gst_value_list_get_size(&m_rates) == 1)
                gst_structure_set_value(s, "framerate", gst_value_list_get_value(&m_rates, 0));
            else if (m_hasRates)
                gst_structure_set_value(s, "framerate", &m_rates);
            // The caps are made lazily, which lets finish() report "nothing found" as null.
            if (!m_result)
                m_result = GstCapsPtr(gst_caps_new_empty());
            // The caps take ownership of the structure, so m_size is released rather than freed.
            gst_caps_append_structure(m_result.get(), m_size.release());
        }
        clearRates();
    }

    // The caps string of the current format; empty while the format is unknown.
    QString m_caps;
    GstStructurePtr m_size;
    GValue m_rates = G_VALUE_INIT;
    bool m_hasRates = false;
    GstCapsPtr m_result;
    // Counts unknown pixel formats only. Sizes dropped under them are not counted separately.
    int m_skipped = 0;
};

// A structure of the current format at one size, or at a range of sizes.
GstStructure *sizeStructure(const QString &formatCaps, const QRegularExpressionMatch &size)
{
    // Each size gets a fresh structure parsed from the format's caps string, so fields from
    // earlier sizes do not carry over.
    GstStructure *s = gst_structure_from_string(formatCaps.toUtf8().constData(), nullptr);
    if (!s)
        return nullptr;
    // Groups: 1 is the kind, 2 and 3 the first size, 4 and 5 the largest size, 6 and 7 the step.
    const QString kind = size.captured(1);
    const int w = size.captured(2).toInt(), h = size.captured(3).toInt();
    // A "Stepwise" or "Continuous" line without a second size is treated as one fixed size.
    if (kind == QLatin1String("Discrete") || size.captured(4).isEmpty()) {
        gst_structure_set(s, "width", G_TYPE_INT, w, "height", G_TYPE_INT, h, nullptr);
    } else {
        const int maxW = size.captured(4).toInt(), maxH = size.captured(5).toInt();
        // A missing or zero step becomes 1. So "Stepwise 16x16 - 1920x1080 with step 16/8" gives
        // width 16..1920 step 16 and height 16..1080 step 8, and "Continuous 1x1 - 640x480" steps
        // by 1.
        const int stepW = std::max(1, size.captured(6).isEmpty() ? 1 : size.captured(6).toInt());
        const int stepH = std::max(1, size.captured(7).isEmpty() ? 1 : size.captured(7).toInt());
        GValue range = G_VALUE_INIT;
        g_value_init(&range, GST_TYPE_INT_RANGE);
        // The maximum is raised to the minimum if the listing prints them reversed, which keeps
        // the range valid. The same GValue is reused because gst_structure_set_value copies it.
        gst_value_set_int_range_step(&range, w, std::max(w, maxW), stepW);
        gst_structure_set_value(s, "width", &range);
        gst_value_set_int_range_step(&range, h, std::max(h, maxH), stepH);
        gst_structure_set_value(s, "height", &range);
        g_value_unset(&range);
    }
    // Every size claims square pixels, as the V4L2 source reports for these devices.
    gst_structure_set(s, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    return s;
}

// The rate of an interval printed without it ("0.033s"): the simplest
// fraction within the interval's rounding (0.033s is 30/1, 0.133s 15/2).
bool rateOfInterval(const QString &seconds, int *numerator, int *denominator)
{
    bool ok = false;
    const double value = seconds.toDouble(&ok);
    // Counts the digits after the point, so "0.033" gives 3 and a half-unit of 0.0005. The
    // exponent is capped at 9.
    const int decimals = std::max(0, int(seconds.size() - seconds.indexOf(QLatin1Char('.')) - 1));
    const double half = 0.5 * std::pow(10.0, -std::min(decimals, 9));
    // Intervals without a decimal point, unparsable ones and intervals whose rounding band reaches
    // zero are refused. The caller then drops that rate.
    if (!ok || value - half <= 0 || seconds.indexOf(QLatin1Char('.')) < 0)
        return false;
    // The true rate lies between these bounds. For "0.033" they are 1/0.0335 ≈ 29.85 and 1/0.0325
    // ≈ 30.77.
    const double lowest = 1.0 / (value + half), highest = 1.0 / (value - half);
    // Searches denominators from 1 upward, so the first hit has the smallest denominator. For
    // "0.133" the bounds are about 7.49 and 7.55: d=1 gives 8, which is too high, and d=2 gives
    // 15, so the result is 15/2.
    for (int d = 1; d <= 1001; ++d) {
        const double n = std::ceil(lowest * d);
        if (n >= 1 && n <= highest * d && n < 1e6) {
            *numerator = int(n);
            *denominator = d;
            return true;
        }
    }
    return false;
}

Result<CameraListing> parseV4l2(const QStringList &lines)
{
    // The older layout: "Pixel Format : 'YUYV'".
    static const QRegularExpression pixelFormat(
        QStringLiteral("^\\s*Pixel Format\\s*:\\s*'(.{4})'"));
    // The newer layout: "[0]: 'YUYV' (YUYV 4:2:2)".
    static const QRegularExpression indexedFormat(QStringLiteral("^\\s*\\[\\d+\\]:\\s*'(.{4})'"));
    // The whole line must match, so a size line with trailing text is not taken as a size.
    static const QRegularExpression size(
        QStringLiteral("^\\s*Size:\\s*(Discrete|Stepwise|Continuous)\\s+(\\d+)x(\\d+)"
                       "(?:\\s*-\\s*(\\d+)x(\\d+)(?:\\s+with step\\s+(\\d+)/(\\d+))?)?\\s*$"));
    // Group 1 is the interval in seconds; group 2 is the optional fps in parentheses.
    static const QRegularExpression discrete(QStringLiteral(
        "^\\s*Interval:\\s*Discrete\\s+([0-9.]+)s(?:\\s*\\(([0-9.]+) fps\\))?\\s*$"));
    // For stepwise or continuous intervals only the fps pair in parentheses is used. A line
    // without it is ignored.
    static const QRegularExpression ranged(
        QStringLiteral("^\\s*Interval:\\s*(?:Stepwise|Continuous)\\s+[0-9.]+s\\s*-\\s*[0-9.]+s"
                       ".*\\(([0-9.]+)-([0-9.]+) fps\\)\\s*$"));
    static const QRegularExpression cardType(QStringLiteral("^\\s*Card type\\s*:\\s*(.+)$"));

    // Lines reach the parser in listing order; format, size and rate calls rely on that order to
    // attach rates to the right size.
    V4l2Parser parser;
    QString card;
    for (const QString &line : lines) {
        // Comment lines are skipped here; nameFromComments reads them separately.
        if (line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        QRegularExpressionMatch m;
        // The device's own "Card type" line, if present, beats any name taken from comments.
        if ((m = cardType.match(line)).hasMatch()) {
            card = m.captured(1).trimmed();
        } else if ((m = pixelFormat.match(line)).hasMatch() ||
                   (m = indexedFormat.match(line)).hasMatch()) {
            parser.format(m.captured(1));
        } else if ((m = size.match(line)).hasMatch()) {
            // A size under an unknown format still goes in as null, so its interval lines do not
            // attach to the previous size.
            parser.size(parser.formatCaps().isEmpty() ? nullptr
                                                      : sizeStructure(parser.formatCaps(), m));
        } else if ((m = discrete.match(line)).hasMatch()) {
            int n = 0, d = 0;
            // The rate in parentheses is exact to a thousandth; the interval
            // (0.033s) is not.
            const bool rated = m.captured(2).isEmpty() ? rateOfInterval(m.captured(1), &n, &d)
                                                       : frameRateFraction(m.captured(2), &n, &d);
            // An interval whose rate cannot be derived is left out, and the size keeps only its
            // other rates.
            if (rated)
                parser.discreteRate(n, d);
        } else if ((m = ranged.match(line)).hasMatch()) {
            // The first pair is the lower fps, the second the upper, as v4l2-ctl prints them.
            int minN = 0, minD = 0, maxN = 0, maxD = 0;
            if (frameRateFraction(m.captured(1), &minN, &minD) &&
                frameRateFraction(m.captured(2), &maxN, &maxD))
                parser.rateRange(minN, minD, maxN, maxD);
        }
    }
    CameraListing listing;
    listing.caps = parser.finish();
    listing.skipped = parser.skipped();
    // Null caps means no size of any known format was found.
    if (!listing.caps)
        return CaptureFailure{
            QStringLiteral("This camera listing offers no video format that can be recorded.")};
    // The card name wins. Otherwise the name comes from comments, and may stay empty.
    listing.name = card.isEmpty() ? nameFromComments(lines) : card;
    return listing;
}

Result<CameraListing> parseDeviceMonitor(const QStringList &lines)
{
    // Matches "key : value" lines whose key is letters, spaces or hyphens. Group 2 is the rest,
    // which may be empty ("properties:").
    static const QRegularExpression field(
        QStringLiteral("^\\s*([A-Za-z][A-Za-z -]*?)\\s*:\\s?(.*)$"));
    // Reads only the first device's caps block; the loop stops at the next device.
    CameraListing listing;
    // inCaps is true while lines are inside the first device's caps block. capsDone is true once
    // that block has ended, so no later caps block is read.
    bool inCaps = false;
    bool capsDone = false;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('#')))
            continue;
        QString structureText;
        const QRegularExpressionMatch m = field.match(line);
        // A caps structure has a media type with a slash before any colon;
        // "name  : ...", "class : ...", "properties:" are fields.
        const bool isField =
            m.hasMatch() && !m.captured(1).contains(QLatin1Char('/')) &&
            (trimmed.indexOf(QLatin1Char('/')) < 0 ||
             trimmed.indexOf(QLatin1Char(':')) < trimmed.indexOf(QLatin1Char('/')));
        // Any field line ends a caps block in progress.
        if (isField) {
            const QString key = m.captured(1).trimmed();
            if (inCaps) {
                inCaps = false;
                capsDone = true;
            }
            // A second "name" line, or a name after the caps block, means the next device has
            // begun.
            if (key == QLatin1String("name")) {
                // The next device's name ends the first device.
                if (capsDone || !listing.name.isEmpty())
                    break;
                listing.name = m.captured(2).trimmed();
            } else if (key == QLatin1String("caps") && !capsDone) {
                inCaps = true;
                structureText = m.captured(2).trimmed();
            } else if (key == QLatin1String("Device found")) {
                if (capsDone)
                    break;
            }
        } else if (inCaps) {
            // Continuation structures are indented. An empty or unindented line closes the block.
            if (trimmed.isEmpty() || !line.at(0).isSpace()) {
                inCaps = false;
                capsDone = true;
                continue;
            }
            structureText = trimmed;
        }
        // Lines outside the caps block give no structure text and are passed over.
        if (structureText.isEmpty())
            continue;
        // One structure a line; a line cut short ("(fr...") is left out.
        GstCapsPtr one(structureText.contains(QLatin1String("..."))
                           ? nullptr
                           : gst_caps_from_string(structureText.toUtf8().constData()));
        // Lines that parse to nothing, empty caps or ANY caps count as skipped rather than failing
        // the listing.
        if (!one || gst_caps_is_empty(one.get()) || gst_caps_is_any(one.get())) {
            ++listing.skipped;
            continue;
        }
        // Caps are created lazily so that "no usable structure" shows up as null below.
        if (!listing.caps)
            listing.caps = GstCapsPtr(gst_caps_new_empty());
        // gst_caps_append takes ownership of its second argument, hence the release.
        gst_caps_append(listing.caps.get(), one.release());
    }
    // The monitor listing's name may still be empty here; parseCameraListing fills it from
    // comments.
    if (!listing.caps)
        return CaptureFailure{
            QStringLiteral("This camera listing offers no video format that can be recorded.")};
    return listing;
}

// Leaves out the sizes no camera sends (a side above largestSide), which
// the synthetic camera could not even hold in memory, and narrows ranges
// to it; false when nothing is left.
bool keepWithinLimits(CameraListing &listing)
{
    // Rebuilt in order, so the listing's structure order, which chooseFormat relies on, is
    // preserved.
    GstCapsPtr kept(gst_caps_new_empty());
    for (guint i = 0; i < gst_caps_get_size(listing.caps.get()); ++i) {
        const GstStructure *s = gst_caps_get_structure(listing.caps.get(), i);
        // The limit has the same media name as the structure; otherwise the intersection would
        // always be empty.
        GstStructurePtr limit(gst_structure_new(gst_structure_get_name(s), "width",
                                                GST_TYPE_INT_RANGE, 1, largestSide, "height",
                                                GST_TYPE_INT_RANGE, 1, largestSide, nullptr));
        // Only structures with a size are intersected. So a width range 640..32768 narrows to
        // 640..16384, and a fixed 20000x10000 yields null and is skipped.
        GstStructure *within =
            gst_structure_has_field(s, "width") || gst_structure_has_field(s, "height")
                ? gst_structure_intersect(s, limit.get())
                : gst_structure_copy(s);
        if (!within) {
            ++listing.skipped;
            continue;
        }
        // Caps features such as memory types are copied per structure so they survive the rebuild.
        GstCapsFeatures *features = gst_caps_get_features(listing.caps.get(), i);
        gst_caps_append_structure_full(kept.get(), within,
                                       features ? gst_caps_features_copy(features) : nullptr);
    }
    listing.caps = std::move(kept);
    // False when every structure was over the limit.
    return !gst_caps_is_empty(listing.caps.get());
}

} // namespace

bool frameRateFraction(const QString &fps, int *numerator, int *denominator)
{
    bool ok = false;
    const double value = fps.trimmed().toDouble(&ok);
    // Rejects non-numbers, infinities, zero, negatives and rates above 100000 fps, which also
    // keeps the products below within int.
    if (!ok || !std::isfinite(value) || value <= 0 || value > 100000)
        return false;
    // "7.500" becomes 7500. A value below 0.0005 rounds to 0 and is refused.
    const long long thousandths = std::llround(value * 1000);
    if (thousandths <= 0)
        return false;
    // NTSC rates (29.970, 59.940, 23.976) are whole rates divided by 1.001.
    const double whole = std::round(value * 1.001);
    // Applies only to rates that are not whole. For "29.970", 29.970 × 1.001 ≈ 29.99997 is within
    // 0.0015 of 30, so the result is 30000/1001.
    if (thousandths % 1000 != 0 && std::abs(value * 1.001 - whole) < 0.0015 && whole >= 1) {
        *numerator = int(whole) * 1000;
        *denominator = 1001;
        return true;
    }
    // Other rates are reduced exactly. For 7500, gcd(7500, 1000) is 500, so the result is 15/2;
    // for 30000 it is 30/1.
    const long long divisor = std::gcd(thousandths, 1000LL);
    *numerator = int(thousandths / divisor);
    *denominator = int(1000 / divisor);
    return true;
}

Result<CameraListing> parseCameraListing(const QString &text)
{
    // GStreamer must be initialised before the caps and structure calls below.
    ensureGstreamer();
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Any one line matching one of these is enough to treat the text as v4l2-ctl output.
    static const QRegularExpression v4l2Mark(
        QStringLiteral("^\\s*(ioctl:\\s*VIDIOC_ENUM_FMT|Pixel Format\\s*:|\\[\\d+\\]:\\s*'.{4}')"));
    static const QRegularExpression monitorMark(QStringLiteral("^\\s*caps\\s*:"));
    // Both marks are collected over every non-comment line before a parser is chosen.
    bool v4l2 = false, monitor = false;
    for (const QString &line : lines) {
        if (line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        v4l2 = v4l2 || v4l2Mark.match(line).hasMatch();
        monitor = monitor || monitorMark.match(line).hasMatch();
    }
    if (!v4l2 && !monitor)
        return CaptureFailure{notAListing};
    // When both marks appear, the v4l2-ctl parser is used.
    Result<CameraListing> listing = v4l2 ? parseV4l2(lines) : parseDeviceMonitor(lines);
    if (!listing)
        return listing;
    // Covers the device monitor, whose "name" field may be missing, and a v4l2 listing without a
    // card type.
    if (listing.value().name.isEmpty())
        listing.value().name = nameFromComments(lines);
    // Runs after the name fallback. A listing left with nothing fails with the same message as one
    // that had no format at all.
    if (!keepWithinLimits(listing.value()))
        return CaptureFailure{noFormat};
    return listing;
}

Result<CameraListing> readCameraListing(const QString &path)
{
    QFile file(path);
    // Open errors carry Qt's own reason text.
    if (!file.open(QIODevice::ReadOnly))
        return CaptureFailure{QStringLiteral("The camera listing %1 cannot be read: %2")
                                  .arg(path, file.errorString())};
    // Files over 1 MiB are refused before reading.
    if (file.size() > largestListing)
        return CaptureFailure{QStringLiteral("%1 is too large to be a camera listing.").arg(path)};
    // Reads at most one byte past the limit, bounding memory even if the file grows after the size
    // check.
    const QByteArray bytes = file.read(largestListing + 1);
    // A NUL byte marks binary data, which no text listing contains.
    if (bytes.contains('\0'))
        return CaptureFailure{path + QStringLiteral(": ") + notAListing};
    Result<CameraListing> listing = parseCameraListing(QString::fromUtf8(bytes));
    if (!listing)
        return CaptureFailure{path + QStringLiteral(": ") + listing.failure().message};
    // A file "c920.v4l2.txt" with no name inside becomes "c920.v4l2", because completeBaseName
    // keeps everything before the last dot.
    if (listing.value().name.isEmpty())
        listing.value().name = QFileInfo(path).completeBaseName();
    return listing;
}

} // namespace orvendel
