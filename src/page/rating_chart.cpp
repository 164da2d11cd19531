/*
 * Draws one cluster's ratings as inline SVG written straight into the report. chartScale picks a
 * horizontal scale on round numbers that covers every finite bar. writeRatingChart then writes, in
 * order, a striped background, the grid with tick labels above and below the rows, a clipped
 * column of ranked names, and the bars. Each row is ROW pixels high below TOP, in list order, so
 * the height grows with the list. The clip and pattern ids carry the cluster number, which keeps
 * them apart between the charts of different clusters.
 */
#include "page/rating_chart.h"

#include "page/html_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnok {

namespace {

    // The chart's layout, in the pixels of its view box: the names on the left, clipped
    // where they would run into the plot; the plot; a row per program.
    constexpr double WIDTH = 960.0;
    constexpr double NAMES_WIDTH = 250.0;
    constexpr double PLOT_LEFT = 262.0;
    constexpr double PLOT_RIGHT = 920.0;
    constexpr double ROW = 16.0;
    constexpr double TOP = 24.0; // room for the tick labels above the rows
    constexpr double BOTTOM = 24.0; // and below them

    // The most intervals between ticks a scale may have.
    constexpr std::int32_t MOST_STEPS = 10;
    // Narrower ranges are widened around their middle to this many rating points.
    constexpr double LEAST_WIDTH = 20.0;

    // A bar needs a finite rating and finite margins; any NaN or infinity leaves the row with a
    // name but no bar.
    bool hasBar(const ShownLine& shown)
    {
        return std::isfinite(shown.rating) && std::isfinite(shown.plus)
            && std::isfinite(shown.minus);
    }

} // namespace

ChartScale chartScale(double least, double most)
{
    // Example: least 1500 and most 1510 have middle 1505, so the range becomes 1495 to 1515.
    if (most - least < LEAST_WIDTH) {
        // Halving each value before adding keeps the sum from overflowing to infinity for huge
        // finite values.
        const double middle = least / 2.0 + most / 2.0;
        least = middle - LEAST_WIDTH / 2.0;
        most = middle + LEAST_WIDTH / 2.0;
    }
    // Steps of 1, 2 and 5 times a power of ten, the first that needs at most MOST_STEPS.
    ChartScale scale;
    // Example for 1495 to 1515: step 1 needs 20 intervals, and step 2 gives 1494 to 1516, which is
    // 11 intervals. Step 5 gives 1495 to 1515, which is 4 intervals, so it is taken.
    for (double power = 1.0;; power *= 10.0) {
        for (const double factor : { 1.0, 2.0, 5.0 }) {
            const double step = factor * power;
            const double low = std::floor(least / step) * step;
            const double high = std::ceil(most / step) * step;
            // The finiteness test ends the search once the powers of ten approach the largest
            // double, so the loop always returns.
            if ((high - low) / step <= MOST_STEPS || !std::isfinite(step * 10.0)) {
                scale.low = low;
                scale.high = high;
                scale.step = step;
                return scale;
            }
        }
    }
}

void writeRatingChart(
    ReportFile& report, const RatedDatabase& rated, const RunSettings& settings, ClusterIndex c)
{
    const std::span<const ProgramIndex> listed = rated.order.listedIn(c);
    if (listed.empty()) {
        return;
    }
    double least = std::numeric_limits<double>::infinity();
    double most = -std::numeric_limits<double>::infinity();
    for (const ProgramIndex p : listed) {
        const ShownLine shown = shownLine(rated, settings, p);
        if (hasBar(shown)) {
            least = std::min(least, shown.rating - shown.minus);
            most = std::max(most, shown.rating + shown.plus);
        }
    }
    // No program has a bar, so the scale is centred on startElo and chartScale widens it to 20
    // points.
    if (least > most) { // no program with a finite rating and margins
        least = settings.startElo;
        most = settings.startElo;
    }
    const ChartScale scale = chartScale(least, most);
    const auto xOf = [&scale](double rating) {
        // Maps ratings linearly onto the plot; high exceeds low because chartScale gives a width
        // of at least 20.
        return PLOT_LEFT + (rating - scale.low) / (scale.high - scale.low) * (PLOT_RIGHT - PLOT_LEFT);
    };
    const double rowsEnd = TOP + ROW * static_cast<double>(listed.size());
    const double height = rowsEnd + BOTTOM;
    const auto cluster = static_cast<std::int32_t>(c);

    // The pattern is two rows tall and starts at TOP with one shaded row, so every other row is
    // striped.
    reportf(report,
        "<svg class=\"chart\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
        "role=\"img\" aria-labelledby=\"chart-title-%d\">\n"
        "<title id=\"chart-title-%d\">Ratings of cluster %d with their error bars</title>\n"
        "<defs><clipPath id=\"names-%d\"><rect width=\"%.0f\" height=\"%.0f\"/></clipPath>"
        "<pattern id=\"stripes-%d\" width=\"10\" height=\"%.0f\" patternUnits=\"userSpaceOnUse\" "
        "y=\"%.0f\"><rect class=\"stripe\" width=\"10\" height=\"%.0f\"/></pattern></defs>\n"
        "<rect fill=\"url(#stripes-%d)\" x=\"0\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\"/>\n",
        WIDTH, height, WIDTH, height, cluster, cluster, cluster, cluster, NAMES_WIDTH, height,
        cluster, 2.0 * ROW, TOP, ROW, cluster, TOP, WIDTH, rowsEnd - TOP);
    // The grid, with the ticks' ratings above and below it.
    for (double tick = scale.low; tick <= scale.high + scale.step / 2.0; tick += scale.step) {
        const double x = xOf(tick);
        reportf(report,
            "<path class=\"grid\" d=\"M%.1f %.0fV%.0f\"/><text class=\"tick\" x=\"%.1f\" "
            "y=\"%.0f\">%.0f</text><text class=\"tick\" x=\"%.1f\" y=\"%.0f\">%.0f</text>\n",
            x, TOP, rowsEnd, x, TOP - 8.0, tick, x, rowsEnd + 16.0, tick);
    }
    // The names, each with its rank, clipped at the plot.
    reportf(report, "<g class=\"names\" clip-path=\"url(#names-%d)\">\n", cluster);
    std::int32_t rank = 0;
    for (const ProgramIndex p : listed) {
        const double y = TOP + ROW * static_cast<double>(rank) + ROW / 2.0;
        reportf(report, "<text x=\"4\" y=\"%.0f\">%d ", y + 4.0, ++rank);
        reportEscaped(report, rated.names[p]);
        reportText(report, "</text>\n");
    }
    reportText(report, "</g>\n<g class=\"bars\">\n");
    // The rank advances before a barless row is skipped, which keeps each bar on its name's row.
    rank = 0;
    for (const ProgramIndex p : listed) {
        const ShownLine shown = shownLine(rated, settings, p);
        const double y = TOP + ROW * static_cast<double>(rank++) + ROW / 2.0;
        if (!hasBar(shown)) {
            continue;
        }
        const double from = xOf(shown.rating - shown.minus);
        const double to = xOf(shown.rating + shown.plus);
        // Draws a horizontal line from minus to plus margin with 8-pixel whiskers centred on the
        // row, a dot at the rating, and the rating's value just right of the bar.
        reportf(report,
            "<path d=\"M%.1f %.0fH%.1fM%.1f %.0fv8M%.1f %.0fv8\"/><circle cx=\"%.1f\" "
            "cy=\"%.0f\" r=\"3.5\"/><text x=\"%.1f\" y=\"%.0f\">%.0f</text>\n",
            from, y, to, from, y - 4.0, to, y - 4.0, xOf(shown.rating), y, to + 5.0, y + 4.0,
            shown.rating);
    }
    reportText(report, "</g>\n</svg>\n");
}

} // namespace varnok
