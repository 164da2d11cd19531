// Micro-benchmarks of the stages of a rating run on generated games held in memory:
//   build/bench/varnok_micro [--benchmark_filter=REGEX]
#include "game_generator.h"

#include "analysis/clusters.h"
#include "analysis/program_totals.h"
#include "analysis/list_order.h"
#include "analysis/rating_iteration.h"
#include "likelihood/likelihood_model.h"
#include "likelihood/model_setup.h"
#include "likelihood/prior_choice.h"
#include "likelihood/rating_covariance.h"
#include "page/html_page.h"
#include "pgn/tag_reader.h"
#include "platform/report_files.h"
#include "reports/individual_statistics.h"
#include "platform/text_format.h"
#include "store/result_store.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using varnok::bench::GeneratorOptions;

// 10,000 games between 300 programs: about 20 MB, more than the caches hold.
const std::string& gameText()
{
    static const std::string text = [] {
        GeneratorOptions options;
        options.games = 10000;
        options.programs = 300;
        return varnok::bench::generateGamesText(options);
    }();
    return text;
}

void readText(varnok::ResultStore& store, const std::string& text, std::size_t blockSize)
{
    // The generated files have no bad ECO tag to report.
    varnok::readPgnText(
        store, text, [] {}, blockSize);
}

// The tag reader alone, over the text in blocks of the given size.
void scanGeneratedText(benchmark::State& state)
{
    const std::string& text = gameText();
    const auto blockSize = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        varnok::ResultStore store;
        readText(store, text, blockSize);
        benchmark::DoNotOptimize(store.counters.finishedGames);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(scanGeneratedText)
    ->Arg(4096)
    ->Arg(64 * 1024)
    ->Arg(static_cast<std::int64_t>(varnok::DEFAULT_BLOCK_SIZE));

// Name lookups in the order the generated file names its programs.
void findPrograms(benchmark::State& state)
{
    const auto programs = static_cast<std::int32_t>(state.range(0));
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < 4096; ++i) {
        const std::uint32_t scattered = i * 2654435761u % static_cast<std::uint32_t>(programs);
        names.push_back(varnok::bench::programName(static_cast<std::int32_t>(scattered)));
    }
    varnok::ResultStore store;
    for (auto _ : state) {
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(varnok::findOrAddProgram(store, name));
        }
    }
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(findPrograms)->Arg(300)->Arg(3000)->Arg(20000);

// Totals, clusters and the rating iteration of 3,000 programs, without the reports.
void rateLeague(benchmark::State& state)
{
    GeneratorOptions options;
    options.games = 200000;
    options.programs = 3000;
    const std::string text = varnok::bench::generateGamesText(options);
    for (auto _ : state) {
        state.PauseTiming();
        varnok::ResultStore store;
        readText(store, text, varnok::DEFAULT_BLOCK_SIZE);
        state.ResumeTiming();
        const varnok::ProgramTotals totals = varnok::computeProgramTotals(store);
        const varnok::Clusters clusters = varnok::analyseClusters(totals);
        benchmark::DoNotOptimize(varnok::computeRatings(totals, clusters).passCount);
    }
}
BENCHMARK(rateLeague)->Unit(benchmark::kMillisecond);

// The rating iteration alone on the shape of the large public lists: 500,000 games between
// 3,000 programs paired at random, so that most of the pairs meet once.
void rateRandomPairs(benchmark::State& state)
{
    GeneratorOptions options;
    options.games = 500000;
    options.programs = 3000;
    options.randomPairing = true;
    varnok::ResultStore store;
    varnok::TagScanner scanner;
    varnok::bench::generateGames(options, [&](std::string_view piece) {
        varnok::scanBlock(
            scanner, store, [] {}, piece.data(), piece.size());
    });
    varnok::finishTagScan(scanner, store, [] {});
    const varnok::ProgramTotals totals = varnok::computeProgramTotals(store);
    const varnok::Clusters clusters = varnok::analyseClusters(totals);
    for (auto _ : state) {
        benchmark::DoNotOptimize(varnok::computeRatings(totals, clusters).passCount);
    }
}
BENCHMARK(rateRandomPairs)->Unit(benchmark::kMillisecond);


// The games of the benchmark's random-pairing file (1,000,000 games between 3,000 programs
// paired at random, most pairs meeting once), by colours, with the clusters of the store.
// The store counts no colours, so the White, Black and Result tags are read here.
struct ColouredDatabase {
    std::vector<varnok::ColouredGames> games;
    varnok::Clusters clusters;
};

const ColouredDatabase& randomPairsByColour()
{
    static const ColouredDatabase database = [] {
        GeneratorOptions options;
        options.games = 1000000;
        options.programs = 3000;
        options.randomPairing = true;
        options.moves = false;
        varnok::ResultStore store;
        std::map<std::pair<varnok::ProgramIndex, varnok::ProgramIndex>, varnok::ColouredGames>
            ordered;
        std::string pending;
        varnok::ProgramIndex white = 0;
        varnok::ProgramIndex black = 0;
        const auto tag = [](std::string_view line, std::string_view name) {
            return line.substr(0, name.size()) == name
                ? line.substr(name.size(), line.size() - name.size() - 2)
                : std::string_view();
        };
        const auto readLine = [&](std::string_view line) {
            if (const std::string_view name = tag(line, "[White \""); !name.empty()) {
                white = varnok::findOrAddProgram(store, name);
            } else if (const std::string_view other = tag(line, "[Black \""); !other.empty()) {
                black = varnok::findOrAddProgram(store, other);
            } else if (const std::string_view result = tag(line, "[Result \""); !result.empty()) {
                const varnok::GameResult outcome = result == "1-0" ? varnok::GameResult::WhiteWin
                    : result == "0-1"                              ? varnok::GameResult::BlackWin
                                                                   : varnok::GameResult::Draw;
                if (white == black || (result != "1-0" && result != "0-1" && result != "1/2-1/2")) {
                    return;
                }
                varnok::countPairGame(store, white, black, outcome);
                varnok::ColouredGames& g = ordered[{ white, black }];
                g.white = white;
                g.black = black;
                ++(outcome == varnok::GameResult::WhiteWin       ? g.whiteWins
                        : outcome == varnok::GameResult::BlackWin ? g.blackWins
                                                                  : g.draws);
            }
        };
        varnok::bench::generateGames(options, [&](std::string_view piece) {
            pending.append(piece);
            std::size_t from = 0;
            for (std::size_t end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n', from)) {
                readLine(std::string_view(pending).substr(from, end - from));
                from = end + 1;
            }
            pending.erase(0, from);
        });
        ColouredDatabase made;
        for (const auto& [key, games] : ordered) {
            made.games.push_back(games);
        }
        made.clusters = varnok::analyseClusters(varnok::computeProgramTotals(store));
        return made;
    }();
    return database;
}

// The settings of a fit of one prior: the classic prior of 2, or 3 relative virtual draws.
varnok::ModelSettings onePriorSettings(bool relative)
{
    varnok::ModelSettings settings;
    settings.priorAuto = false;
    settings.priorForm = relative ? varnok::PriorForm::Relative : varnok::PriorForm::Classic;
    settings.prior = relative ? 3.0 : 2.0;
    return settings;
}

// The fit of the ratings, A and D by Newton's method, without the error bars, on one or two
// threads, with the classic prior (0) or relative virtual draws (1).
void fitRandomPairs(benchmark::State& state)
{
    const ColouredDatabase& database = randomPairsByColour();
    varnok::ModelSettings settings = onePriorSettings(state.range(1) != 0);
    settings.threads = static_cast<unsigned>(state.range(0));
    const auto programs = static_cast<varnok::ProgramIndex>(database.clusters.clusterOf.size() - 1);
    for (auto _ : state) {
        varnok::ModelGames all
            = varnok::modelGames(database.games, programs, settings.prior, settings.priorForm);
        const std::vector<varnok::Bound> bound
            = varnok::programBounds(all, database.clusters, settings.prior);
        const varnok::ModelGames fitted = varnok::fittedGames(std::move(all), bound);
        const auto members = varnok::finiteMembers(database.clusters, bound);
        const varnok::ModelSetup setup = varnok::modelSetup(database.clusters, programs, settings);
        const varnok::FitLayout layout = varnok::fitLayout(fitted, members, setup);
        varnok::WorkCrew crew(settings.threads);
        const varnok::FitOutcome outcome
            = varnok::newtonFit(layout, varnok::startPoint(layout, members, setup), crew);
        state.counters["iterations"] = outcome.iterations;
        benchmark::DoNotOptimize(outcome.point.white);
    }
}
BENCHMARK(fitRandomPairs)
    ->Args({ 1, 0 })
    ->Args({ 2, 0 })
    ->Args({ 1, 1 })
    ->Args({ 2, 1 })
    ->Unit(benchmark::kMillisecond);

// The whole fit of the default settings, the prior chosen by the evidence (some fits), without
// the error bars' inverse: fitModel less the covariance, on two threads.
void choosePriorOfRandomPairs(benchmark::State& state)
{
    const ColouredDatabase& database = randomPairsByColour();
    varnok::ModelSettings settings;
    settings.threads = 2;
    const auto programs = static_cast<varnok::ProgramIndex>(database.clusters.clusterOf.size() - 1);
    for (auto _ : state) {
        varnok::ModelGames fitted = varnok::modelGames(
            database.games, programs, varnok::AUTO_PRIOR_START, settings.priorForm);
        const std::vector<varnok::Bound> bound(std::size_t { programs } + 1, varnok::Bound::Finite);
        const auto members = varnok::finiteMembers(database.clusters, bound);
        const varnok::ModelSetup setup = varnok::modelSetup(database.clusters, programs, settings);
        varnok::FitLayout layout = varnok::fitLayout(fitted, members, setup);
        varnok::WorkCrew crew(settings.threads);
        const varnok::PriorChoice choice = varnok::choosePrior(fitted, layout,
            varnok::startPoint(layout, members, setup), members, varnok::SaddleCheck::None, crew);
        state.counters["fits"] = choice.fits;
        state.counters["iterations"] = choice.iterations;
        benchmark::DoNotOptimize(choice.prior);
    }
}
BENCHMARK(choosePriorOfRandomPairs)->Unit(benchmark::kMillisecond);

// The covariance of the 3,000 ratings, A and D from the curvature at the maximum.
void curvatureOfRandomPairs(benchmark::State& state)
{
    const ColouredDatabase& database = randomPairsByColour();
    varnok::ModelSettings settings = onePriorSettings(false);
    settings.threads = static_cast<unsigned>(state.range(0));
    const auto programs = static_cast<varnok::ProgramIndex>(database.clusters.clusterOf.size() - 1);
    varnok::ModelGames all
        = varnok::modelGames(database.games, programs, settings.prior, settings.priorForm);
    const std::vector<varnok::Bound> bound
        = varnok::programBounds(all, database.clusters, settings.prior);
    const varnok::ModelGames fitted = varnok::fittedGames(std::move(all), bound);
    const auto members = varnok::finiteMembers(database.clusters, bound);
    const varnok::ModelSetup setup = varnok::modelSetup(database.clusters, programs, settings);
    const varnok::FitLayout layout = varnok::fitLayout(fitted, members, setup);
    varnok::WorkCrew crew(settings.threads);
    const varnok::FitOutcome outcome
        = varnok::newtonFit(layout, varnok::startPoint(layout, members, setup), crew);
    for (auto _ : state) {
        const varnok::CurvatureSpread spread = varnok::curvatureSpread(layout,
            varnok::informationAt(fitted, outcome.point, crew), database.clusters, members,
            setup.anchored, {}, crew);
        benchmark::DoNotOptimize(spread.whiteVariance);
    }
}
BENCHMARK(curvatureOfRandomPairs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The opponent line of programs.dat, of which a large file has 1.8 million: the formatter and
// snprintf on the same 1,024 rows, each appending to one string.
struct OpponentRow {
    std::string name;
    std::int64_t games = 0;
    std::int64_t wins = 0;
    std::int64_t draws = 0;
    std::int64_t losses = 0;
    double percent = 0.0;
};

const std::vector<OpponentRow>& opponentRows()
{
    static const std::vector<OpponentRow> rows = [] {
        std::vector<OpponentRow> made;
        std::mt19937 random(20240601);
        for (std::int32_t i = 0; i < 1024; ++i) {
            OpponentRow row;
            row.name = varnok::bench::programName(i);
            row.wins = static_cast<std::int64_t>(random() % 120);
            row.draws = static_cast<std::int64_t>(random() % 80);
            row.losses = static_cast<std::int64_t>(random() % 120);
            row.games = row.wins + row.draws + row.losses;
            row.percent = row.games == 0
                ? 0.0
                : 100.0 * (static_cast<double>(row.wins) + 0.5 * static_cast<double>(row.draws))
                    / static_cast<double>(row.games);
            made.push_back(row);
        }
        return made;
    }();
    return rows;
}

void formatOpponentLines(benchmark::State& state)
{
    const std::vector<OpponentRow>& rows = opponentRows();
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (const OpponentRow& row : rows) {
            varnok::appendFormatted(out, "%-30s: %3ld (+%3ld,=%3ld,-%3ld), %4.1f %%\n",
                std::string_view(row.name), row.games, row.wins, row.draws, row.losses,
                row.percent);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(formatOpponentLines);

void snprintfOpponentLines(benchmark::State& state)
{
    const std::vector<OpponentRow>& rows = opponentRows();
    std::string out;
    char line[256];
    for (auto _ : state) {
        out.clear();
        for (const OpponentRow& row : rows) {
            const int length = std::snprintf(line, sizeof line,
                "%-30s: %3" PRId64 " (+%3" PRId64 ",=%3" PRId64 ",-%3" PRId64 "), %4.1f %%\n",
                row.name.c_str(), row.games, row.wins, row.draws, row.losses, row.percent);
            out.append(line, static_cast<std::size_t>(length));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(snprintfOpponentLines);

// A rated database of the shape of games-1m-random: 1,000,000 games between 3,000 programs
// paired at random, about 900,000 pairs, made once.
struct RatedRandomPairs {
    varnok::ResultStore store;
    varnok::ProgramTotals totals;
    varnok::Clusters clusters;
    varnok::Ratings ratings;
    varnok::ListOrder order;
    varnok::RunSettings settings { varnok::RunMode::RatingList, 2000, 0 };
};

// Reads, totals, clusters, rates and orders the generated database of `games` games between
// `programs` programs paired at random, tags only.
std::unique_ptr<const RatedRandomPairs> rateRandomDatabase(
    std::int64_t games, std::int32_t programs)
{
    auto made = std::make_unique<RatedRandomPairs>();
    GeneratorOptions options;
    options.games = games;
    options.programs = programs;
    options.randomPairing = true;
    options.moves = false;
    varnok::TagScanner scanner;
    varnok::bench::generateGames(options, [&](std::string_view piece) {
        varnok::scanBlock(
            scanner, made->store, [] {}, piece.data(), piece.size());
    });
    varnok::finishTagScan(scanner, made->store, [] {});
    made->totals = varnok::computeProgramTotals(made->store);
    made->clusters = varnok::analyseClusters(made->totals);
    made->ratings = varnok::computeRatings(made->totals, made->clusters);
    made->order = varnok::orderList(made->totals, made->clusters, made->ratings, made->settings);
    return made;
}

const RatedRandomPairs& ratedRandomPairs()
{
    static const std::unique_ptr<const RatedRandomPairs> rated = rateRandomDatabase(1000000, 3000);
    return *rated;
}

// A pool of the shape of a large public list: 3,000,000 games between 300,000 programs, most
// pairs met once, so that the programs' names and lists lie far apart in memory.
const RatedRandomPairs& ratedPool()
{
    static const std::unique_ptr<const RatedRandomPairs> rated
        = rateRandomDatabase(3000000, 300000);
    return *rated;
}

// Writes one report of the database into a file in the temporary directory, and removes it.
template <typename Write> void writeIntoTemporaryFile(benchmark::State& state, Write write)
{
    const std::string name
        = (std::filesystem::temp_directory_path() / "varnok-micro-report").string();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        varnok::ReportFile report;
        if (varnok::openReport(report, name, false)) {
            state.SkipWithError("cannot create the report");
            return;
        }
        write(report);
        bytes = report.written + report.pending.size();
        varnok::discardReport(report);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// programs.dat of a rated database, written into a temporary file.
void writeProgramsReport(benchmark::State& state, const RatedRandomPairs& rated)
{
    writeIntoTemporaryFile(state, [&](varnok::ReportFile& report) {
        varnok::writeIndividualStatistics(
            report, rated.store.names, rated.totals, rated.clusters, rated.order);
    });
}

// programs.dat and the web page of the same database: the page is to take no longer.
void programsReportOfRandomPairs(benchmark::State& state)
{
    writeProgramsReport(state, ratedRandomPairs());
}
BENCHMARK(programsReportOfRandomPairs)->Unit(benchmark::kMillisecond);

void programsReportOfAPool(benchmark::State& state)
{
    writeProgramsReport(state, ratedPool());
}
BENCHMARK(programsReportOfAPool)->Unit(benchmark::kMillisecond);

// The rating iteration alone on the same pool, on one and two threads.
void rateAPool(benchmark::State& state)
{
    const RatedRandomPairs& rated = ratedPool();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            varnok::computeRatings(rated.totals, rated.clusters, static_cast<unsigned>(state.range(0)))
                .passCount);
    }
}
BENCHMARK(rateAPool)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void webPageOfRandomPairs(benchmark::State& state)
{
    const RatedRandomPairs& rated = ratedRandomPairs();
    const varnok::RatedDatabase database { rated.store.names, rated.totals, rated.clusters,
        rated.ratings, rated.order };
    varnok::PageFacts facts;
    facts.gameFiles = { "games-1m-random.pgn" };
    facts.counters = rated.store.counters;
    facts.date = "2024-06-11 12:00 UTC";
    facts.version = "Varnok";
    writeIntoTemporaryFile(state, [&](varnok::ReportFile& report) {
        varnok::writeHtmlPage(report, database, rated.settings, facts);
    });
}
BENCHMARK(webPageOfRandomPairs)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
