// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/camera_format.h"
#include "format/take_format.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace orvendel {

namespace {

// A picture of size fills target when, fitted into it with its shape kept,
// it need not be enlarged: one side reaches target's, the other is
// bordered.
bool fills(QSize size, QSize target)
{
    // An empty size stands for a camera that does not say its size, so it always counts as
    // filling. For example, 1440 × 1080 fills 1920 × 1080 through its height, while 1280 × 720
    // reaches neither side and is refused.
    return size.isEmpty() || size.width() >= target.width() || size.height() >= target.height();
}

// A frame rate held as the fraction n/d. The defaults 0/1 mean the camera does not say, and fps()
// then gives 0.
struct Rate
{
    int n = 0;
    int d = 1;
    bool known() const { return n > 0 && d > 0; }
    double fps() const { return known() ? double(n) / d : 0.0; }
};

// Lower is better: a true 30 (29.97 included), then faster (thinned out at
// no cost), then the good rates below 30, then a camera that does not say,
// then the slow rates.
std::pair<int, double> rateRank(const Rate &rate)
{
    if (!rate.known())
        return {3, 0};
    const double fps = rate.fps();
    // 30000/1001 is about 29.97, within 0.05 of 30, so it ranks as a true 30. The second value
    // then prefers whichever rate is closest to 30.
    if (std::fabs(fps - 30.0) < 0.05)
        return {0, std::fabs(fps - 30.0)};
    // Among faster rates the smallest wins, so 60 comes before 120.
    if (fps > 30.0)
        return {1, fps};
    // The rate is negated so that the fastest of these wins, 25 before 24. slowCameraFps itself
    // still counts as good.
    if (fps >= slowCameraFps)
        return {2, -fps};
    return {4, -fps};
}

// The rates a framerate field offers that matter: all of a list, the
// nearest to 30 of a range.
QList<Rate> ratesOf(const GValue *value)
{
    // A missing framerate field yields one unknown rate, so the structure is still weighed and
    // ranks after the good rates.
    if (!value)
        return {Rate{}};
    const GType type = G_VALUE_TYPE(value);
    if (type == GST_TYPE_FRACTION)
        return {Rate{gst_value_get_fraction_numerator(value),
                     gst_value_get_fraction_denominator(value)}};
    // Only one rate is taken from a range: its maximum when the whole range lies below 30, its
    // minimum when it lies above, otherwise exactly 30/1. So 5–25 gives 25, 60–120 gives 60 and
    // 15–60 gives 30/1.
    if (type == GST_TYPE_FRACTION_RANGE) {
        const GValue *low = gst_value_get_fraction_range_min(value);
        const GValue *high = gst_value_get_fraction_range_max(value);
        const Rate min{gst_value_get_fraction_numerator(low),
                       gst_value_get_fraction_denominator(low)};
        const Rate max{gst_value_get_fraction_numerator(high),
                       gst_value_get_fraction_denominator(high)};
        if (max.known() && max.fps() < 30.0)
            return {max};
        if (min.fps() > 30.0)
            return {min};
        return {Rate{30, 1}};
    }
    // Lists and arrays are flattened by recursing into each item, so every nested fraction or
    // range adds its own rates.
    if (type == GST_TYPE_LIST || type == GST_TYPE_ARRAY) {
        QList<Rate> rates;
        const guint size = type == GST_TYPE_LIST ? gst_value_list_get_size(value)
                                                 : gst_value_array_get_size(value);
        for (guint i = 0; i < size; ++i) {
            const GValue *item = type == GST_TYPE_LIST ? gst_value_list_get_value(value, i)
                                                       : gst_value_array_get_value(value, i);
            rates += ratesOf(item);
        }
        return rates;
    }
    // Any other value type is treated as an unknown rate.
    return {Rate{}};
}

// The values of an int field that matter for want: all of a list, the
// nearest to want of a range; none when the field is missing.
QList<int> intsOf(const GValue *value, int want)
{
    // Unlike a missing framerate, a missing int field gives no value at all. The caller handles a
    // missing width or height itself.
    if (!value)
        return {};
    const GType type = G_VALUE_TYPE(value);
    if (type == G_TYPE_INT)
        return {g_value_get_int(value)};
    // A range gives the single value nearest to want. A width range of 160–1920 gives 1280 for a
    // want of 1280, and 1920 for a want of 3840.
    if (type == GST_TYPE_INT_RANGE)
        return {std::clamp(want, gst_value_get_int_range_min(value),
                           gst_value_get_int_range_max(value))};
    if (type == GST_TYPE_LIST || type == GST_TYPE_ARRAY) {
        QList<int> values;
        const guint size = type == GST_TYPE_LIST ? gst_value_list_get_size(value)
                                                 : gst_value_array_get_size(value);
        for (guint i = 0; i < size; ++i)
            values += intsOf(type == GST_TYPE_LIST ? gst_value_list_get_value(value, i)
                                                   : gst_value_array_get_value(value, i),
                             want);
        return values;
    }
    return {};
}

// The largest value an int field offers.
int largestOf(const GValue *value)
{
    // A range is read directly because going through intsOf with want 0 would clamp to the range's
    // minimum.
    if (value && G_VALUE_TYPE(value) == GST_TYPE_INT_RANGE)
        return gst_value_get_int_range_max(value);
    const QList<int> values = intsOf(value, 0);
    // The result is 0 when the field is missing or of an unhandled type.
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

bool isGrey(const QString &format)
{
    // Matches grey formats such as GRAY8 and GRAY16_LE by their shared prefix.
    return format.startsWith(QLatin1String("GRAY"));
}

// The raw format to ask for: I420 (the encoder's own), then the common
// 4:2:0 and 4:2:2 ones, then any other that is not grey; none when the
// structure offers only grey (an infrared sensor). Empty when it does not
// say.
std::optional<QString> rawFormatOf(const GstStructure *s)
{
    // An absent field gives an empty string rather than nullopt, so the structure is kept and the
    // camera picks its raw format.
    const GValue *value = gst_structure_get_value(s, "format");
    if (!value)
        return QString();
    QStringList formats;
    // Only a single string or a list of strings is read. Any other form leaves the list empty, and
    // the structure then counts as offering only grey.
    if (G_VALUE_HOLDS_STRING(value)) {
        formats << QString::fromUtf8(g_value_get_string(value));
    } else if (G_VALUE_TYPE(value) == GST_TYPE_LIST) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const GValue *item = gst_value_list_get_value(value, i);
            if (G_VALUE_HOLDS_STRING(item))
                formats << QString::fromUtf8(g_value_get_string(item));
        }
    }
    // This fixed preference wins over the order in which the camera lists its formats.
    for (const char *preferred : {"I420", "NV12", "YUY2", "UYVY"}) {
        if (formats.contains(QLatin1String(preferred)))
            return QString::fromLatin1(preferred);
    }
    for (const QString &format : formats) {
        if (!isGrey(format))
            return format;
    }
    return std::nullopt;
}

// One way of asking the camera, together with its sort key. std::tuple compares the key member by
// member: rate group, distance within that group, bordered (false first), pixel count, shape
// difference, JPEG after raw, and raw format rank.
struct Candidate
{
    CameraFormat format;
    std::tuple<int, double, bool, qint64, double, int, int> key; // lower is better
};

int rawFormatRank(const QString &format)
{
    static const QStringList order{QStringLiteral("I420"), QStringLiteral("NV12"),
                                   QStringLiteral("YUY2"), QStringLiteral("UYVY")};
    // Unlisted formats, and the empty string used for JPEG or an unnamed format, rank 4, after the
    // four named ones.
    const qsizetype at = order.indexOf(format);
    return at < 0 ? int(order.size()) : int(at);
}

} // namespace

bool CameraFormat::fasterThanFile() const
{
    // The rates are compared by cross-multiplying in 64 bits instead of dividing, so 30000/1001
    // and 30/1 are told apart exactly. With a file rate of 30/1, 60/1 gives 60 > 30, which is
    // faster.
    return knowsRate() && qint64(fpsN) * fileFpsD > qint64(fileFpsN) * fpsD;
}

bool CameraFormat::slow() const
{
    // An unknown rate never counts as slow here.
    return knowsRate() && fps() < slowCameraFps;
}

// Four significant digits are kept, so 30000/1001 shows as "29.97 fps".
QString CameraFormat::rateLabel() const
{
    // "15 fps", "7.5 fps", "14.99 fps".
    return QString::number(fps(), 'g', 4) + QStringLiteral(" fps");
}

CameraFormatChoice chooseCameraFormat(const GstCaps *caps, QSize target)
{
    // The default CameraFormat is returned here: raw, no named format, no size and no rate. The
    // caps then fix only the target's size and leave the rest to the camera.
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps))
        return {CameraFormat{}, {}};

    // best keeps the lowest key seen so far. largest grows over every recordable structure,
    // whether or not it fills the target, and is reported only when nothing fills.
    std::optional<Candidate> best;
    QSize largest;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure *s = gst_caps_get_structure(caps, i);
        const bool jpeg = gst_structure_has_name(s, "image/jpeg");
        if (!jpeg && !gst_structure_has_name(s, "video/x-raw"))
            continue; // H.264, infrared depth streams and the like
        QString rawFormat;
        // JPEG needs no raw format. A raw structure that offers only grey formats is skipped here.
        if (!jpeg) {
            const std::optional<QString> format = rawFormatOf(s);
            if (!format)
                continue;
            rawFormat = *format;
        }
        const GValue *width = gst_structure_get_value(s, "width");
        const GValue *height = gst_structure_get_value(s, "height");
        // Each side's maximum is taken on its own, and the structure replaces largest only when
        // its area is larger.
        const QSize most(largestOf(width), largestOf(height));
        if (qint64(most.width()) * most.height() > qint64(largest.width()) * largest.height())
            largest = most;

        QList<QSize> sizes;
        // Without a width or height the size is unknown: a single empty size, which fills any
        // target, costs the target's area and has no shape difference.
        if (!width || !height) {
            sizes << QSize();
        } else {
            // Every width is paired with every height. A width range of 160–1920 and a height
            // range of 120–1080, against 1280 × 720, give the single size 1280 × 720.
            for (const int w : intsOf(width, target.width()))
                for (const int h : intsOf(height, target.height()))
                    sizes << QSize(w, h);
        }
        const QList<Rate> rates = ratesOf(gst_structure_get_value(s, "framerate"));
        for (const QSize &size : sizes) {
            if (!fills(size, target))
                continue;
            const qint64 pixels = size.isEmpty() ? qint64(target.width()) * target.height()
                                                 : qint64(size.width()) * size.height();
            // The difference of the width-to-height ratios. 1440 × 1080 against 1920 × 1080 gives
            // 1.333 − 1.778, about 0.44, so it is bordered; 3840 × 2160 against 1920 × 1080 gives
            // 0.
            const double shape = size.isEmpty()
                                     ? 0.0
                                     : std::fabs(double(size.width()) / size.height() -
                                                 double(target.width()) / target.height());
            // A picture of the file's shape needs no border.
            const bool bordered = shape > 0.01;
            for (const Rate &rate : rates) {
                const auto [rank, within] = rateRank(rate);
                // An unknown rate is stored as 0/1, which knowsRate() reports as unknown.
                Candidate candidate{
                    {jpeg, rawFormat, size, rate.known() ? rate.n : 0, rate.known() ? rate.d : 1},
                    {rank, within, bordered, pixels, shape, jpeg ? 1 : 0,
                     rawFormatRank(rawFormat)}};
                // The strict comparison keeps the first candidate when two keys are exactly equal.
                if (!best || candidate.key < best->key)
                    best = candidate;
            }
        }
    }
    if (best)
        return {best->format, {}};
    // With no candidate, largest tells the refusal text what the camera could give. It stays empty
    // when no structure was recordable.
    return {std::nullopt, largest};
}

QString cameraFormatCaps(const CameraFormat &format, QSize target)
{
    // An empty size asks for the target's. A typical result is "video/x-raw, format=(string)YUY2,
    // width=(int)1280, height=(int)720, framerate=(fraction)30/1".
    const QSize size = format.size.isEmpty() ? target : format.size;
    QString caps = format.jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("video/x-raw");
    if (!format.jpeg && !format.rawFormat.isEmpty())
        caps += QStringLiteral(", format=(string)") + format.rawFormat;
    caps += QStringLiteral(", width=(int)%1, height=(int)%2").arg(size.width()).arg(size.height());
    // An unknown rate is left out, so the camera keeps its own.
    if (format.knowsRate())
        caps += QStringLiteral(", framerate=(fraction)%1/%2").arg(format.fpsN).arg(format.fpsD);
    return caps;
}

QString cameraRefusalText(const CameraFormatChoice &choice, QSize target,
                          const QString &targetLabel)
{
    // Empty means that no structure passed the format checks at all.
    if (choice.largestOffered.isEmpty())
        return QStringLiteral("This camera sends no picture that can be recorded (only "
                              "infrared or compressed video other than JPEG).");
    const QSize largest = choice.largestOffered;
    QString text = QStringLiteral("This camera offers at most %1 × %2, too small for %3.")
                       .arg(largest.width())
                       .arg(largest.height())
                       .arg(targetLabel);
    // The highest lower resolution that this camera fills, if any.
    std::optional<QSize> lower;
    // The last ladder step that is smaller in area than the target and filled by the camera's
    // largest picture is the one kept. A camera offering at most 1280 × 720 for a 1920 × 1080
    // target fills a 1280 × 720 step, and that step is named.
    for (const take::Resolution &step : take::resolutionLadder) {
        const QSize preset = step.size;
        if (qint64(preset.width()) * preset.height() < qint64(target.width()) * target.height() &&
            // NOLINTNEXTLINE(readability-suspicious-call-argument): the camera fills the preset
            fills(largest, preset))
            lower = preset;
    }
    if (lower)
        text +=
            QStringLiteral(" Choose %1 for this view.").arg(take::resolutionStatusLabel(*lower));
    return text;
}

QString cameraFormatNote(const CameraFormat &format, QSize target)
{
    // As in cameraFormatCaps, an empty size stands for the target's size.
    const QSize size = format.size.isEmpty() ? target : format.size;
    QString text = QStringLiteral("The camera sends %1 × %2 %3")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(format.jpeg                  ? QStringLiteral("JPEG")
                            : format.rawFormat.isEmpty() ? QStringLiteral("raw video")
                                                         : format.rawFormat);
    text += format.knowsRate() ? QStringLiteral(" at ") + format.rateLabel()
                               : QStringLiteral(" at a rate it does not tell");
    QStringList changes;
    if (size != target) {
        // Shapes are compared by cross-multiplying. 640 × 480 against 1280 × 720 gives 460800
        // against 614400, so the picture is fitted with its shape kept.
        const bool sameShape =
            qint64(size.width()) * target.height() == qint64(size.height()) * target.width();
        changes << (sameShape ? QStringLiteral("scaled to %1 × %2")
                              : QStringLiteral("scaled to fit %1 × %2 with its shape kept"))
                       .arg(target.width())
                       .arg(target.height());
    }
    // At most one rate change is noted. Faster rates are thinned out, while unknown rates and
    // rates below 29.95 get repeated pictures. 29.97 gets no rate note at all.
    if (format.fasterThanFile())
        changes << QStringLiteral("thinned out to 30 fps");
    else if (!format.knowsRate() || format.fps() < 29.95)
        changes << QStringLiteral("pictures repeated to make 30 fps");
    if (!changes.isEmpty())
        text += QStringLiteral("; ") + changes.join(QStringLiteral(", "));
    return text + QLatin1Char('.');
}

} // namespace orvendel
