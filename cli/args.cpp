#include "cli/args.h"

#include <CLI/CLI.hpp>

#include <string_view>

#include "base/numbers.h"
#include "base/text.h"
#include "engine/portable.h"

namespace kestrane {

namespace {

using numbers::parse_decimal;

// CLI11 would read "0x10" as sixteen and "010" as eight: numbers are taken
// as text and read here, so only plain decimal passes.
const CLI::Validator COUNT(
    [](std::string& s) -> std::string { return parse_decimal(s) ? "" : "expected a whole number from 0, got '" + s + "'"; },
    "COUNT");

const CLI::Validator UTF8(
    [](std::string& s) -> std::string { return text::valid_utf8(s) ? "" : "the query is not valid UTF-8"; }, "TEXT");

std::string reader_help(std::string_view tail) {
    // The interface name is what the reader's label shows in parentheses.
    std::string_view label = PortableReader::LABEL;
    size_t open = label.find('('), close = label.find(')');
    std::string iface(label.substr(open + 1, close - open - 1));
    return "Use the slower " + iface + " " + std::string(tail);
}

// A usage error: the parser's message, then the usage line of the command it
// concerns and where to read more. Status 2.
Parsed usage_error(std::ostream& err, std::string_view message, const std::string& command) {
    err << "error: " << message << "\n\nUsage: " << command << " ...\nFor more information, try '" << command
        << " --help'.\n";
    return {std::nullopt, 2};
}

// The command a usage error concerns: the subcommand that was named, if any.
std::string usage_of(const CLI::App& app) {
    std::vector<CLI::App*> named = app.get_subcommands();
    return named.empty() ? "kestrane" : "kestrane " + named.back()->get_name();
}

// Flags take no value. CLI11 refuses "--json=false" but lets "--json=",
// "--json=true" and "--help=1" through, so a flag written with "=" is
// refused here, before parsing, in the parser's own words. The words are
// read as CLI11 reads them: the first word that names a subcommand selects
// it, and nothing after "--" is an option.
std::optional<Parsed> flag_given_a_value(CLI::App& app, const std::vector<std::string>& args, std::ostream& err) {
    CLI::App* command = &app;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--") break;
        if (command == &app && !word.starts_with('-')) {
            for (CLI::App* sub : app.get_subcommands({}))
                if (sub->check_name(word)) command = sub;
            continue;
        }
        const size_t eq = word.find('=');
        if (!word.starts_with("--") || eq == std::string::npos) continue;
        const CLI::Option* opt = command->get_option_no_throw(word.substr(0, eq));
        if (!opt || opt->get_expected_max() != 0) continue;
        const std::string usage = command == &app ? "kestrane" : "kestrane " + command->get_name();
        return usage_error(err, CLI::ArgumentMismatch::FlagOverride(word.substr(2, eq - 2)).what(), usage);
    }
    return std::nullopt;
}

}  // namespace

Parsed parse_args(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app("See what fills a disk, and what you would really get back.", "kestrane");
    app.set_version_flag("-V,--version", std::string("kestrane ") + VERSION);
    app.require_subcommand(1);

    ScanArgs scan;
    std::string scan_threads, scan_top = "10";
    CLI::App* s = app.add_subcommand("scan", "Scan a folder or a whole volume and show where the space went");
    s->add_option("root", scan.root, "The folder to scan, or / for the whole startup disk")->required()->type_name("ROOT");
    CLI::Option* threads_opt =
        s->add_option("--threads", scan_threads, "Worker threads (default: one per core)")->type_name("THREADS")->check(COUNT);
    s->add_option("--top", scan_top, "How many of the largest items to list")
        ->type_name("TOP")
        ->check(COUNT)
        ->capture_default_str();
    // CLI11 would let "--json=false" switch a flag off again; flags take no value.
    s->add_flag("--portable", scan.portable, reader_help("reader, which has no APFS facts (for comparison)"))
        ->disable_flag_override();
    s->add_flag("--cross-volumes", scan.cross_volumes, "Also enter other volumes mounted inside the folder")
        ->disable_flag_override();
    s->add_flag("--json", scan.json, "Print exact totals as one line of JSON instead")->disable_flag_override();

    CLI::App* facts = app.add_subcommand("facts", "The volume, purgeable space, the other APFS volumes, swap and local snapshots");

    FindArgs find;
    std::string find_top = "30";
    CLI::App* f = app.add_subcommand("find", "Scan a folder and list what the evidence rules cover, largest first");
    f->add_option("root", find.root)->required()->type_name("ROOT");
    f->add_option("--top", find_top)->type_name("TOP")->check(COUNT)->capture_default_str();

    SearchArgs search;
    std::string search_top = "25";
    CLI::App* q = app.add_subcommand("search", "Scan a folder and run a Mirrowen Search query over it");
    q->add_option("root", search.root)->required()->type_name("ROOT");
    q->add_option("query", search.query)->required()->type_name("QUERY")->check(UTF8);
    q->add_option("--top", search_top)->type_name("TOP")->check(COUNT)->capture_default_str();

    CLI::App* apps = app.add_subcommand("apps", "Installed apps, with the files each left in your Library");

    TrashArgs trash;
    CLI::App* t = app.add_subcommand("trash", "Move one item to the Trash (never deletes) and print where it went");
    t->add_option("path", trash.path)->required()->type_name("PATH");

    PutBackArgs put_back;
    CLI::App* p = app.add_subcommand("put-back", "Move an item back from the Trash to where it came from");
    p->add_option("trashed", put_back.trashed)->required()->type_name("TRASHED");
    p->add_option("original", put_back.original)->required()->type_name("ORIGINAL");

    LsArgs ls;
    CLI::App* l = app.add_subcommand("ls", "List one folder exactly as the system reports it: sizes, clone facts and flags");
    l->add_option("dir", ls.dir)->required()->type_name("DIR");
    l->add_flag("--portable", ls.portable, reader_help("reader"))->disable_flag_override();

    // "help" and "help SUBCOMMAND" print the help screen on standard output.
    std::string help_topic;
    CLI::App* h = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    h->add_option("subcommand", help_topic)->type_name("COMMAND");

    if (args.size() <= 1) {
        err << app.help();
        return {std::nullopt, 2};
    }

    if (std::optional<Parsed> refused = flag_given_a_value(app, args, err)) return *refused;
    std::vector<std::string> rest(args.rbegin(), args.rend() - 1);  // CLI11 takes them reversed
    try {
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        // The help of the subcommand that was named, if any, under the
        // program's name.
        out << app.help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return {std::nullopt, 0};
    } catch (const CLI::ExtrasError&) {
        // CLI11 words the list last word first; it leaves the words in `rest`
        // in the order they were given.
        std::string words;
        for (const std::string& w : rest) words += (words.empty() ? "" : " ") + w;
        return usage_error(err,
                           (rest.size() > 1 ? "The following arguments were not expected: "
                                            : "The following argument was not expected: ") +
                               words,
                           usage_of(app));
    } catch (const CLI::ParseError& e) {
        // A first word that names no subcommand is the mistake to name, rather
        // than the missing subcommand.
        std::vector<std::string> stray = app.remaining();
        if (app.get_subcommands().empty() && !stray.empty() && !stray.front().starts_with('-'))
            return usage_error(err, "unrecognized subcommand '" + stray.front() + "'", "kestrane");
        return usage_error(err, e.what(), usage_of(app));
    }

    if (h->parsed()) {
        if (help_topic.empty()) {
            // App::help would show the help subcommand's own screen.
            out << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
            return {std::nullopt, 0};
        }
        for (const CLI::App* sub : app.get_subcommands({})) {
            if (sub->get_name() == help_topic) {
                out << sub->help(app.get_name());
                return {std::nullopt, 0};
            }
        }
        return usage_error(err, "unrecognized subcommand '" + help_topic + "'", "kestrane");
    }
    if (s->parsed()) {
        if (threads_opt->count() > 0) scan.threads = parse_decimal(scan_threads);
        scan.top = *parse_decimal(scan_top);
        return {Cmd(scan), 0};
    }
    if (facts->parsed()) return {Cmd(FactsArgs{}), 0};
    if (f->parsed()) {
        find.top = *parse_decimal(find_top);
        return {Cmd(find), 0};
    }
    if (q->parsed()) {
        search.top = *parse_decimal(search_top);
        return {Cmd(search), 0};
    }
    if (apps->parsed()) return {Cmd(AppsArgs{}), 0};
    if (t->parsed()) return {Cmd(trash), 0};
    if (p->parsed()) return {Cmd(put_back), 0};
    if (l->parsed()) return {Cmd(ls), 0};
    return {std::nullopt, 2};  // unreachable: one subcommand is required
}

}  // namespace kestrane
