/*
 * Writes the machine-readable exports of the rating list: a CSV and a JSON of every listed
 * program, a CSV of game pairs, and CSV matrices of LOS and difference errors. Each writer builds
 * its text in one reused string and hands it to the report at the end of a line or entry, or
 * sooner once it reaches REPORT_BUFFER_BYTES. A part that writtenAsItStands picks out goes
 * straight to the report after the text before it. The likelihood fields appear only where
 * `rated.likelihood` is set, and "waiting" markers appear where only `rated.modelWaits` is.
 * Doubles are written as the shortest decimal that reads back exactly.
 */
#include "reports/rating_export.h"

#include "analysis/formulas.h"
#include "likelihood/difference_spread.h"
#include "platform/utf8_text.h"
#include "reports/likelihood_list.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace varnok {

namespace {

    // The shortest decimal that reads back as the same double: unrounded, but no longer
    // than it needs to be; an infinite one "inf" or "-inf". A CSV field: NaN, which no
    // figure is meant to be, leaves it empty, as where a figure has no value.
    void appendNumber(std::string& out, double value)
    {
        // A NaN figure writes nothing, so the CSV field stays empty between its commas.
        if (std::isnan(value)) {
            return;
        }
        char text[32];
        // std::to_chars with no format or precision gives the shortest round-trip form, for
        // example 0.1 rather than 0.1000000000000000055.
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        out.append(text, end);
    }

    // A JSON number: a figure without a finite value is null (JSON has no NaN or infinity).
    void appendJsonNumber(std::string& out, double value)
    {
        // Both infinities and NaN become null.
        if (std::isfinite(value)) {
            appendNumber(out, value);
        } else {
            out += "null";
        }
    }

    void appendNumber(std::string& out, std::int64_t value)
    {
        // 24 characters hold any int64, the longest being the 20-character minimum.
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        out.append(text, end);
    }

    void appendHexByte(std::string& out, unsigned char byte)
    {
        constexpr char DIGITS[] = "0123456789abcdef";
        // High nibble first: byte 0x1f gives "1f".
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 0x0f];
    }

    // Names may be of any length: the text of a line or an entry goes to the report whenever
    // it reaches REPORT_BUFFER_BYTES, and a long name as it stands, so that neither the text
    // nor a copy of a name is ever held whole.
    void handOn(ReportFile& report, std::string& text)
    {
        reportText(report, text);
        text.clear();
    }

    void handOnWhenFull(ReportFile& report, std::string& text)
    {
        // Below the threshold the text keeps growing; nothing is written yet.
        if (text.size() >= REPORT_BUFFER_BYTES) {
            handOn(report, text);
        }
    }

    // Adds `part` to `text`, or writes both when it is long.
    void addPart(ReportFile& report, std::string& text, std::string_view part)
    {
        // The text already built is written first so the part lands after it, in order.
        if (writtenAsItStands(part)) {
            handOn(report, text);
            reportText(report, part);
            return;
        }
        text.append(part);
        handOnWhenFull(report, text);
    }

    // A name as a CSV field: quoted where it holds a comma, a double quote or a line end.
    void addCsvField(ReportFile& report, std::string& text, std::string_view name)
    {
        // A name with none of the special characters goes in unquoted, as it stands.
        if (name.find_first_of(",\"\r\n") == std::string_view::npos) {
            addPart(report, text, name);
            return;
        }
        text += '"';
        // Up to each double quote, which is doubled.
        for (std::size_t from = 0; from < name.size();) {
            const std::size_t quote = name.find('"', from);
            const std::size_t end = quote == std::string_view::npos ? name.size() : quote + 1;
            // Each slice runs up to and including a quote, and the extra quote follows it. The
            // name a"b thus becomes "a""b", and every slice passes through addPart so that long
            // ones still stream.
            addPart(report, text, name.substr(from, end - from));
            if (quote != std::string_view::npos) {
                text += '"';
            }
            from = end;
        }
        text += '"';
    }

    // Adds the JSON escape of `text`, the quotes left out, to `out`, calling whenFull(out)
    // after every character; returns whether `text` is valid UTF-8.
    template <typename WhenFull>
    bool addJsonEscaped(std::string& out, std::string_view text, const WhenFull& whenFull)
    {
        bool valid = true;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t length = utf8Length(text, at);
            if (length == 0) {
                out += "\\ufffd";
                valid = false;
                ++at;
            } else {
                const char c = text[at];
                if (c == '"' || c == '\\') {
                    out += '\\';
                    out += c;
                } else if (length == 1 && static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    appendHexByte(out, static_cast<unsigned char>(c));
                } else {
                    // Any other character, multibyte ones included, is copied unchanged.
                    out.append(text.substr(at, length));
                }
                at += length;
            }
            // Checking after each character lets a caller flush the output partway through a name
            // of any length.
            whenFull(out);
        }
        return valid;
    }

    // "name", and where it is not valid UTF-8, "name_bytes".
    void addJsonName(ReportFile& report, std::string& text, std::string_view name)
    {
        const auto whenFull = [&report](std::string& out) { handOnWhenFull(report, out); };
        text += "\"name\": \"";
        const bool valid = addJsonEscaped(text, name, whenFull);
        text += '"';
        if (!valid) {
            text += ", \"name_bytes\": \"";
            // Every byte of the name is given as two hex digits, so byte 0xff gives "ff" and the
            // raw bytes can be recovered.
            for (const char c : name) {
                appendHexByte(text, static_cast<unsigned char>(c));
                whenFull(text);
            }
            text += '"';
        }
    }

    void appendJsonField(std::string& out, const char* key, double value)
    {
        out += ", \"";
        out += key;
        out += "\": ";
        appendJsonNumber(out, value);
    }

    void appendJsonField(std::string& out, const char* key, std::int64_t value)
    {
        out += ", \"";
        out += key;
        out += "\": ";
        appendNumber(out, value);
    }

    const char* boundName(Bound bound)
    {
        switch (bound) {
        case Bound::Above:
            return "above";
        case Bound::Below:
            return "below";
        case Bound::Undetermined:
            return "undetermined";
        case Bound::Finite:
            break;
        }
        // Bound::Finite, or any value the switch does not list, is named "finite".
        return "finite";
    }

    // A program's error in the exports: 0 for an anchor, none where the list shows "-".
    std::optional<double> exportedError(const ModelFit& fit, ProgramIndex p)
    {
        switch (shownError(fit, p)) {
        case ShownError::Number:
            return fit.error[p];
        case ShownError::Anchor:
            return 0.0;
        case ShownError::None:
            break;
        }
        return std::nullopt;
    }

    // The likelihood columns of a program's CSV row, each after a comma: its rank in the
    // likelihood list, its rating (empty where unbounded) and error (empty where it has none),
    // its LOS over the next (empty for the last), its bound.
    void appendLikelihoodCsv(std::string& line, const RatedDatabase& rated, ProgramIndex p)
    {
        // Requires `rated.likelihood` to be set; writeRatingCsv calls this only then.
        const LikelihoodListing& model = *rated.likelihood;
        const bool finite = model.fit.bound[p] == Bound::Finite;
        line += ',';
        appendNumber(line, std::int64_t { model.order.rankOf[p] });
        line += ',';
        // An unbounded rating leaves the ml_elo field empty.
        if (finite) {
            appendNumber(line, model.fit.rating[p]);
        }
        line += ',';
        if (const std::optional<double> error = exportedError(model.fit, p)) {
            appendNumber(line, *error);
        }
        line += ',';
        if (const std::optional<double> los = losOverNext(rated, p)) {
            appendNumber(line, *los);
        }
        line += ',';
        line += boundName(model.fit.bound[p]);
        // Without virtual draws, the bound of a program without a finite rating.
        if (model.settings.prior == 0.0) {
            line += ',';
            if (const std::optional<double> ratingBound = boundOf(model.fit, p)) {
                appendNumber(line, *ratingBound);
            }
        }
    }

    void appendJsonNumberOrNull(std::string& out, const char* key, std::optional<double> value)
    {
        out += ", \"";
        out += key;
        out += "\": ";
        // An empty value turns into NaN, which appendJsonNumber writes as null.
        appendJsonNumber(out, value.value_or(std::numeric_limits<double>::quiet_NaN()));
    }

    // The "ml" object of a program.
    void appendLikelihoodJson(std::string& text, const RatedDatabase& rated, ProgramIndex p)
    {
        const LikelihoodListing& model = *rated.likelihood;
        const bool finite = model.fit.bound[p] == Bound::Finite;
        text += ", \"ml\": {\"rank\": ";
        appendNumber(text, std::int64_t { model.order.rankOf[p] });
        appendJsonNumberOrNull(
            text, "elo", finite ? std::optional<double>(model.fit.rating[p]) : std::nullopt);
        appendJsonNumberOrNull(text, "error", exportedError(model.fit, p));
        appendJsonNumberOrNull(text, "los_next", losOverNext(rated, p));
        appendJsonNumberOrNull(text, "average_opponent", likelihoodAverageOpponent(rated, p));
        // error_samples is present only when some samples gave no rating to some program.
        if (samplesLeftOut(model).any()) {
            appendJsonNumberOrNull(text, "error_samples",
                finite ? std::optional<double>(model.fit.ratingSamples[p]) : std::nullopt);
        }
        // An anchor with an SD: its prior's centre and SD (a fixed anchor's error says it).
        const ModelSettings& settings = model.settings;
        // The loop stops at the shorter of the two anchor vectors and uses the first anchor of p
        // that has a positive SD.
        for (std::size_t a = 0; a < settings.anchors.size() && a < settings.anchorDeviations.size();
             ++a) {
            if (settings.anchors[a].first == p && settings.anchorDeviations[a] > 0.0) {
                appendJsonField(text, "anchor_elo", settings.anchors[a].second);
                appendJsonField(text, "anchor_sd", settings.anchorDeviations[a]);
                break;
            }
        }
        text += ", \"bound\": \"";
        text += boundName(model.fit.bound[p]);
        text += '"';
        // Unlike the CSV column, elo_bound is written whenever boundOf gives one, whatever the
        // prior.
        if (const std::optional<double> ratingBound = boundOf(model.fit, p)) {
            appendJsonField(text, "elo_bound", *ratingBound);
        }
        text += '}';
    }

    void appendJsonText(std::string& out, const char* key, const char* value)
    {
        out += ", \"";
        out += key;
        out += "\": \"";
        out += value;
        out += '"';
    }

    // What the "model" object holds besides in any form but the classic one: the model, the
    // draw rate between equals, the prior's form and how it was chosen (with the evidence of
    // each prior tried), the fits, the scale, the saddle points left.
    void appendModelFormJson(std::string& text, const LikelihoodListing& model)
    {
        const ModelFit& fit = model.fit;
        const ModelSettings& settings = model.settings;
        appendJsonText(text, "form",
            settings.model == OutcomeModel::Logistic ? "logistic" : "rao-kupper");
        // The draw parameter is given as a percentage draw rate.
        appendJsonField(text, "draw_rate", 100.0 * drawRateOfDraw(fit.drawElo));
        appendJsonText(text, "prior_form",
            settings.priorForm == PriorForm::Classic ? "classic" : "relative");
        appendJsonText(text, "prior_chosen", settings.priorAuto ? "greatest evidence" : "given");
        if (settings.priorAuto) {
            text += ", \"prior_evidence\": [";
            bool first = true;
            // Lists every prior that was tried with its evidence, in the order the fit holds them.
            for (const auto& [prior, evidence] : fit.priorEvidence) {
                text += first ? "{\"prior\": " : ", {\"prior\": ";
                first = false;
                appendJsonNumber(text, prior);
                appendJsonField(text, "evidence", evidence);
                text += '}';
            }
            text += ']';
        }
        appendJsonField(text, "fits", std::int64_t { fit.fits });
        appendJsonField(text, "scale", fit.scale);
        appendJsonText(text, "scale_chosen", settings.scaleAtEquality ? "slope at equality" : "given");
        appendJsonField(text, "saddles_left", std::int64_t { fit.saddlesLeft });
    }

    // The "model" object of the run.
    void appendModelJson(std::string& text, const LikelihoodListing& model)
    {
        const ModelFit& fit = model.fit;
        text += ",\n  \"model\": {\"white_advantage\": ";
        appendJsonNumber(text, fit.whiteAdvantage);
        text += fit.whiteEstimated ? ", \"white_estimated\": true" : ", \"white_estimated\": false";
        appendJsonField(text, "white_error", fit.whiteError);
        appendJsonField(text, "draw_elo", fit.drawElo);
        text += fit.drawEstimated ? ", \"draw_estimated\": true" : ", \"draw_estimated\": false";
        appendJsonField(text, "draw_error", fit.drawError);
        appendJsonField(text, "prior", model.fit.prior);
        appendJsonField(text, "confidence", 100.0 * model.settings.confidence);
        appendJsonField(text, "simulations", std::int64_t { model.settings.simulations });
        text += ", \"seed\": ";
        // The seed is written unquoted, as the integer std::to_string gives.
        text += std::to_string(model.settings.seed);
        if (const SamplesLeftOut left = samplesLeftOut(model); left.any()) {
            appendJsonField(text, "samples_without_maximum", std::int64_t { left.withoutMaximum });
        }
        appendJsonField(text, "iterations", std::int64_t { fit.iterations });
        text += ", \"errors\": ";
        switch (errorSource(model)) {
        case ErrorSource::Curvature:
            text += "\"curvature\"";
            break;
        case ErrorSource::Simulation:
            text += "\"simulation\"";
            break;
        case ErrorSource::EachAlone:
            text += "\"each alone\"";
            break;
        }
        if (model.settings.errorsFromAverage) {
            text += ", \"errors_from\": \"average\"";
        }
        // The form fields are added only outside the classic form.
        if (!classicForm(model.settings)) {
            appendModelFormJson(text, model);
        }
        text += '}';
    }

    // The figures of a pentanomial as CSV fields, each after a comma.
    void appendPairsCsv(std::string& line, const Pentanomial& pentanomial)
    {
        const PentanomialFigures figures = pentanomialFigures(pentanomial);
        line += ',';
        appendNumber(line, figures.pairs);
        // The five counts fill the ll, ld, dd_wl, wd and ww columns of the pairs header.
        for (const GameCount count : pentanomial.counts) {
            line += ',';
            appendNumber(line, count);
        }
        // This order must match the header: score, elo, elo_low, elo_high, los, nelo.
        for (const double value : { figures.score, figures.elo, figures.eloLow, figures.eloHigh,
                 figures.los, figures.nElo }) {
            line += ',';
            appendNumber(line, value);
        }
    }

    // The same as JSON fields, each after a comma; an infinite figure is null.
    void appendPairsJson(std::string& text, const Pentanomial& pentanomial)
    {
        const PentanomialFigures figures = pentanomialFigures(pentanomial);
        appendJsonField(text, "pairs", figures.pairs);
        text += ", \"pentanomial\": [";
        for (std::size_t k = 0; k < 5; ++k) {
            text += k == 0 ? "" : ", ";
            appendNumber(text, pentanomial.counts[k]);
        }
        text += ']';
        const std::pair<const char*, double> fields[] = { { "score", figures.score },
            { "elo", figures.elo }, { "elo_low", figures.eloLow }, { "elo_high", figures.eloHigh },
            { "los", figures.los }, { "nelo", figures.nElo } };
        for (const auto& [key, value] : fields) {
            // An infinite figure is sent as empty and so becomes null, and a NaN becomes null
            // inside appendJsonNumber.
            appendJsonNumberOrNull(
                text, key, std::isinf(value) ? std::nullopt : std::optional<double>(value));
        }
    }

    // The "pairs" object of the run.
    void appendPairsJsonObject(ReportFile& report, const RatedDatabase& rated)
    {
        // Requires `rated.pairs` to be set; the callers check it or require it.
        const GamePairs& pairs = *rated.pairs;
        std::string text = ",\n  \"pairs\": {\"pairs\": ";
        appendNumber(text, pairs.pairs);
        appendJsonField(text, "unpaired_games", pairs.unpairedGames);
        text += ", \"matches\": [";
        bool first = true;
        for (const ProgramPairs& met : pairs.programs) {
            text += first ? "\n    {\"first\": {\"index\": " : ",\n    {\"first\": {\"index\": ";
            first = false;
            appendNumber(text, std::int64_t { met.first });
            text += ", ";
            addJsonName(report, text, rated.names[met.first]);
            text += "}, \"second\": {\"index\": ";
            appendNumber(text, std::int64_t { met.second });
            text += ", ";
            addJsonName(report, text, rated.names[met.second]);
            text += '}';
            appendPairsJson(text, met.pentanomial);
            text += '}';
            handOnWhenFull(report, text);
        }
        // With no matches the array closes at once as "[]".
        text += first ? "], \"programs\": [" : "\n  ], \"programs\": [";
        bool firstProgram = true;
        // Index 0 is skipped, and a program is listed only if it played at least one pair.
        for (std::size_t p = 1; p < pairs.field.size(); ++p) {
            if (pairs.field[p].pairs() == 0) {
                continue;
            }
            text += firstProgram ? "\n    {\"index\": " : ",\n    {\"index\": ";
            firstProgram = false;
            appendNumber(text, static_cast<std::int64_t>(p));
            text += ", ";
            addJsonName(report, text, rated.names[p]);
            appendPairsJson(text, pairs.field[p]);
            text += '}';
            handOnWhenFull(report, text);
        }
        text += firstProgram ? "]}" : "\n  ]}";
        // Whatever is left after the last flush is written here.
        reportText(report, text);
    }

    // Calls visit(cluster, rank, program) for every listed program, in the order of the list.
    template <typename Visit> void forEachListed(const RatedDatabase& rated, Visit visit)
    {
        // Clusters run from 1 to count, and the rank restarts at 1 in each one.
        for (ClusterIndex c = 1; c <= rated.clusters.count; ++c) {
            std::int64_t rank = 0;
            for (const ProgramIndex p : rated.order.listedIn(c)) {
                visit(std::int64_t { c }, ++rank, p);
            }
        }
    }

} // namespace

std::string jsonString(std::string_view text, bool& validUtf8)
{
    std::string out = "\"";
    // The callback does nothing, so the whole escaped string is held in memory.
    validUtf8 = addJsonEscaped(out, text, [](std::string&) {});
    out += '"';
    return out;
}

void writeRatingCsv(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings)
{
    reportText(report,
        "cluster,rank,index,name,elo,plus,minus,games,wins,draws,losses,points,score,"
        "average_opponent,draws_percent");
    // The model's columns where it was asked for: empty, and the bound "waiting", where it
    // waits for more games.
    const bool model = rated.likelihood != nullptr || !rated.modelWaits.empty();
    // The model columns appear both when the fit exists and when it is waiting, so every row has
    // the same fields.
    reportText(report, model ? ",ml_rank,ml_elo,ml_error,ml_los_next,ml_bound" : "");
    // Without virtual draws the bounds of the programs without a finite rating follow.
    const bool bounds = rated.likelihood != nullptr && rated.likelihood->settings.prior == 0.0;
    // The bound column is written only with a fit of prior 0, matching appendLikelihoodCsv. Lines
    // end in CR LF.
    reportText(report, bounds ? ",ml_elo_bound\r\n" : "\r\n");
    std::string line;
    forEachListed(rated, [&](std::int64_t cluster, std::int64_t rank, ProgramIndex p) {
        const Record& record = rated.totals.records[p];
        const ShownLine shown = shownLine(rated, settings, p);
        line.clear();
        for (const std::int64_t value : { cluster, rank, std::int64_t { p } }) {
            appendNumber(line, value);
            line += ',';
        }
        // addCsvField may flush the line so far before a long name; the rest of the row then
        // continues in `line`.
        addCsvField(report, line, rated.names[p]);
        for (const double value : { shown.rating, shown.plus, shown.minus }) {
            line += ',';
            appendNumber(line, value);
        }
        for (const std::int64_t value :
            { record.games(), record.wins, record.draws, record.losses }) {
            line += ',';
            appendNumber(line, value);
        }
        for (const double value :
            { shown.points, shown.scorePercent, shown.averageOpponent, shown.drawsPercent }) {
            line += ',';
            appendNumber(line, value);
        }
        if (rated.likelihood != nullptr) {
            appendLikelihoodCsv(line, rated, p);
        } else if (model) {
            // Four empty fields fill ml_rank through ml_los_next, and ml_bound reads "waiting". No
            // bound column exists here, because it needs a fit.
            line += ",,,,,waiting";
        }
        line += "\r\n";
        reportText(report, line);
    });
}

void writeRatingJson(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings)
{
    // In tournament mode min_games is written as null.
    const bool tournament = settings.mode == RunMode::TournamentMode;
    std::string text = "{\n  \"mode\": ";
    text += tournament ? "\"tournament\"" : "\"rating list\"";
    text += ",\n  \"start_elo\": ";
    appendNumber(text, std::int64_t { settings.startElo });
    text += ",\n  \"min_games\": ";
    if (tournament) {
        text += "null";
    } else {
        appendNumber(text, std::int64_t { settings.minGames });
    }
    if (rated.likelihood != nullptr) {
        appendModelJson(text, *rated.likelihood);
    } else if (!rated.modelWaits.empty()) {
        // Waiting for more games: why, and no "ml" of any program.
        bool valid = true;
        text += ",\n  \"model\": {\"waiting\": ";
        text += jsonString(rated.modelWaits, valid);
        text += '}';
    }
    text += ",\n  \"programs\": [";
    // The head of the object goes out before any program, so `text` can be reused for each entry.
    reportText(report, text);
    bool first = true;
    forEachListed(rated, [&](std::int64_t cluster, std::int64_t rank, ProgramIndex p) {
        const Record& record = rated.totals.records[p];
        const ShownLine shown = shownLine(rated, settings, p);
        text = first ? "\n    {" : ",\n    {";
        first = false;
        text += "\"cluster\": ";
        appendNumber(text, cluster);
        appendJsonField(text, "rank", rank);
        appendJsonField(text, "index", std::int64_t { p });
        text += ", ";
        addJsonName(report, text, rated.names[p]);
        appendJsonField(text, "elo", shown.rating);
        appendJsonField(text, "plus", shown.plus);
        appendJsonField(text, "minus", shown.minus);
        appendJsonField(text, "games", record.games());
        appendJsonField(text, "wins", record.wins);
        appendJsonField(text, "draws", record.draws);
        appendJsonField(text, "losses", record.losses);
        appendJsonField(text, "points", shown.points);
        appendJsonField(text, "score", shown.scorePercent);
        appendJsonField(text, "average_opponent", shown.averageOpponent);
        appendJsonField(text, "draws_percent", shown.drawsPercent);
        if (rated.likelihood != nullptr) {
            appendLikelihoodJson(text, rated, p);
        } else if (!rated.modelWaits.empty()) {
            text += ", \"ml\": null";
        }
        text += ", \"opponents\": [";
        bool firstOpponent = true;
        // One object per edge of p, for each opponent it met, with the record from p's side.
        for (const std::size_t edge : rated.totals.edgesOf(p)) {
            const Opponent o = rated.totals.opponentAt(p, edge);
            text += firstOpponent ? "{" : ", {";
            firstOpponent = false;
            text += "\"index\": ";
            appendNumber(text, std::int64_t { o.index });
            text += ", ";
            addJsonName(report, text, rated.names[o.index]);
            appendJsonField(text, "games", o.record.games());
            appendJsonField(text, "wins", o.record.wins);
            appendJsonField(text, "draws", o.record.draws);
            appendJsonField(text, "losses", o.record.losses);
            // The score is a percentage: scoreFraction times 100.
            appendJsonField(text, "score",
                100.0 * scoreFraction(o.record.wins, o.record.draws, o.record.games()));
            text += '}';
            handOnWhenFull(report, text);
        }
        text += "]}";
        reportText(report, text);
    });
    // Closes the programs array. The pairs object follows only where pairs were counted, and then
    // the root object is closed.
    reportText(report, "\n  ]");
    if (rated.pairs != nullptr) {
        appendPairsJsonObject(report, rated);
    }
    reportText(report, "\n}\n");
}

void writePairsCsv(ReportFile& report, const RatedDatabase& rated)
{
    // Match rows come first; rows for a program against its whole field follow them.
    const GamePairs& pairs = *rated.pairs;
    reportText(report,
        "index,name,opponent_index,opponent,pairs,ll,ld,dd_wl,wd,ww,score,elo,elo_low,elo_high,"
        "los,nelo\r\n");
    std::string line;
    for (const ProgramPairs& met : pairs.programs) {
        line.clear();
        appendNumber(line, std::int64_t { met.first });
        line += ',';
        addCsvField(report, line, rated.names[met.first]);
        line += ',';
        appendNumber(line, std::int64_t { met.second });
        line += ',';
        addCsvField(report, line, rated.names[met.second]);
        appendPairsCsv(line, met.pentanomial);
        line += "\r\n";
        reportText(report, line);
    }
    for (std::size_t p = 1; p < pairs.field.size(); ++p) {
        if (pairs.field[p].pairs() == 0) {
            continue;
        }
        line.clear();
        appendNumber(line, static_cast<std::int64_t>(p));
        line += ',';
        addCsvField(report, line, rated.names[p]);
        // The two commas leave opponent_index and opponent empty; appendPairsCsv adds its own
        // leading comma before pairs.
        line += ",,";
        appendPairsCsv(line, pairs.field[p]);
        line += "\r\n";
        reportText(report, line);
    }
}

namespace {

    // A matrix of every two listed programs of a cluster, both finite, each cell `cell(p, q)`
    // (empty where NaN).
    template <typename Cell>
    void writeProgramMatrix(ReportFile& report, const RatedDatabase& rated, const Cell& cell)
    {
        // Without a fit, the matrix is the header cell alone.
        if (rated.likelihood == nullptr) {
            reportText(report, "name\r\n"); // waiting for more games: no program yet
            return;
        }
        const LikelihoodListing& model = *rated.likelihood;
        std::string line = "name";
        // The header spans every listed program of every cluster, in list order, so cells across
        // clusters stay empty.
        for (const ProgramIndex p : model.order.listed) {
            line += ',';
            addCsvField(report, line, rated.names[p]);
        }
        line += "\r\n";
        reportText(report, line);
        for (const ProgramIndex p : model.order.listed) {
            line.clear();
            addCsvField(report, line, rated.names[p]);
            for (const ProgramIndex q : model.order.listed) {
                line += ',';
                // A cell is filled only for two different programs of the same cluster that both
                // have a finite rating. A NaN from `cell` also leaves it empty.
                if (q != p && rated.clusters.clusterOf[q] == rated.clusters.clusterOf[p]
                    && model.fit.bound[p] == Bound::Finite && model.fit.bound[q] == Bound::Finite) {
                    appendNumber(line, cell(model.fit, p, q));
                }
                // A row of a large list can be long, so it is flushed as it grows.
                handOnWhenFull(report, line);
            }
            line += "\r\n";
            reportText(report, line);
        }
    }

} // namespace

void writeLosMatrix(ReportFile& report, const RatedDatabase& rated)
{
    // Each cell is the likelihood of superiority of the row program over the column program.
    writeProgramMatrix(report, rated, likelihoodOfSuperiority);
}

void writeErrorMatrix(ReportFile& report, const RatedDatabase& rated)
{
    // Each cell is the error of the difference between the two programs' ratings.
    writeProgramMatrix(report, rated, differenceError);
}

} // namespace varnok
