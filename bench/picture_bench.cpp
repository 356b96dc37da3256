// SPDX-License-Identifier: MIT
// What a frame of the live view's picture costs: the simulator's room drawn
// at the window's first size (750x861), afresh as --plot draws it, and over
// the parts a cache keeps as the window draws it, scan after scan.
#include "picture/scan_painter.h"
#include "picture/scan_scale.h"
#include "simulator/scene.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Scans of the moving scene, taken in turn.
std::vector<wire::Scan> roomScans()
{
    simulator::SceneOptions options;
    simulator::Scene scene(options);
    std::vector<wire::Scan> scans(16);
    for (std::size_t i = 0; i < scans.size(); ++i) {
        scans[i].timestamp = static_cast<uint32_t>(100 * i);
        scans[i].distances = scene.distances(i);
    }
    return scans;
}

void paintFrames(benchmark::State &state, bool cached)
{
    const std::vector<wire::Scan> scans = roomScans();
    const QSize size(750, 861);
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    picture::PictureCache cache;
    int number = 0;
    for (auto _ : state) {
        const wire::Scan &scan = scans[static_cast<std::size_t>(number) % scans.size()];
        ++number;
        QPainter painter(&frame);
        picture::ScanPicture(scan, number, geometry::Geometry(), picture::chooseScale(scan, 0))
            .paint(painter, size, nullptr, cached ? &cache : nullptr);
    }
}

void Afresh(benchmark::State &state) { paintFrames(state, false); }
void OverTheCache(benchmark::State &state) { paintFrames(state, true); }

BENCHMARK(Afresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(OverTheCache)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv); // the fonts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
