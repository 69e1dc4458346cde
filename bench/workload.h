#pragma once

#include <QSize>
#include <QString>

// A reproducible batch: an opaque noisy template and wheels that are discs
// with a hole, an anti-aliased edge and a transparent outside.
struct WorkloadShape
{
    int count = 20;
    QSize templateSize { 1200, 800 };
    QSize wheelSize { 800, 800 };
    quint32 seed = 1;
    int noise = 24; // amplitude of the template's noise, 0 for a smooth one
    // Wheels that declare Adobe RGB (an ICC profile), which the run then
    // converts into the template's sRGB: what converting costs.
    bool taggedWheels = false;
    // Noise drawn for each channel on its own, in the template and on the
    // wheels, as photographs and textures have, rather than the same for
    // red, green and blue (which compresses better).
    bool channelNoise = false;
    // The template saved as RGB, or as image editors often save one: a
    // palette of 256 colours (dithered) or grey.
    enum class TemplateKind { Rgb, Palette, Grey } templateKind = TemplateKind::Rgb;
};

struct Workload
{
    QString templatePath;
    QString wheels; // folder of count PNG files, wheel0000.png ...
};

// Writes the workload under folder (created if needed); false on any error.
bool makeWorkload(const WorkloadShape &shape, const QString &folder, Workload *made);
