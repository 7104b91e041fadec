#pragma once
// Reads a picture's text back with Tesseract, the independent reader of what the display's
// panels draw: the picture is saved as PNG, made black on white, given a margin, enlarged and
// thresholded by ImageMagick, then read as one line (--psm 7) from a whitelist of characters.

#include "tests/database/SqliteTestKit.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>

namespace ocr
{

inline bool HaveReader()
{
    return access("/usr/bin/tesseract", X_OK) == 0 && access("/usr/bin/convert", X_OK) == 0;
}

#define LW_REQUIRE_OCR()                                                                          \
    do                                                                                            \
    {                                                                                             \
        if (!ocr::HaveReader())                                                                   \
            GTEST_SKIP() << "tesseract or ImageMagick is not installed (scripts/packages lists them)"; \
    } while (0)

// Whether the picture is mostly dark: then its text is light and is turned over first.
inline bool MostlyDark(const QImage& image)
{
    long long sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    const long long pixels = static_cast<long long>(image.width()) * image.height();
    return pixels > 0 && sum / pixels < 128;
}

// The line Tesseract reads, surrounding white space removed; empty when it read nothing.
inline std::string ReadLine(const QImage& image, const std::string& whitelist = "0123456789:")
{
    CTempFolder folder;
    const std::string raw = folder.File("raw.png");
    const std::string clean = folder.File("clean.png");
    if (!image.save(QString::fromStdString(raw), "PNG"))
        return std::string();
    // Scaled so that a line is some 60 pixels high, Tesseract's best size.
    const int percent = image.height() > 0 ? std::max(100, 6000 / image.height()) : 100;
    const std::string prepare = "/usr/bin/convert " + ShellQuote(raw) + " -alpha remove -colorspace Gray " +
                                (MostlyDark(image) ? "-negate " : "") + "-bordercolor white -border 10 -resize " +
                                std::to_string(percent) + "% -threshold 50% " + ShellQuote(clean) + " 2>&1";
    int status = 0;
    RunCommand(prepare, &status);
    if (status != 0)
        return std::string();
    std::string text = RunCommand("/usr/bin/tesseract " + ShellQuote(clean) + " stdout --psm 7 -c tessedit_char_whitelist=" +
                                  ShellQuote(whitelist) + " 2>/dev/null");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\f' || text.back() == '\r'))
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    return text;
}

} // namespace ocr
