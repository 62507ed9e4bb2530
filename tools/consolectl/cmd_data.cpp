// cmd_data.cpp: the data commands: import FILE|- (a console's data from a
// JSON file, checked whole, then written in one transaction), export
// [FILE|-] (the same JSON) or export KIND --format F (cmd_export.cpp), and
// demo (a generated console of N clients).
// The file form and the loading live in console_data.h.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/consolectl/cmd_export.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/console_data.h"

namespace consolectl {
namespace {

// Implements the import, export and demo commands. Import reads a JSON document from a file or
// standard input, parses it into ConsoleData and loads it. Export reads the console and writes its
// JSON to standard output or, through a temporary file and a rename, to FILE, unless --format
// hands a KIND to RunKindExport. Demo builds ConsoleData from a seed and a time, checks it as an
// imported file would be checked, and loads it. Counts gives the one-line summary printed after
// import and demo, and AddDataCommands binds each option to shared heap state that the recorded
// action reads after parsing.
std::string Counts(const ConsoleData& d) {
  return std::to_string(d.policies.size()) + " policies, " + std::to_string(d.groups.size()) +
         " groups, " + std::to_string(d.admins.size()) + " group administrators, " +
         std::to_string(d.clients.size()) + " clients, " + std::to_string(d.actions.size()) +
         " action records, " + std::to_string(d.incidents.size()) + " incidents, " +
         std::to_string(d.settings.size()) + " settings, DLP scan settings: " +
         (d.dlpStored && d.dlpAlternative ? "stored and alternative"
          : d.dlpStored                   ? "stored"
          : d.dlpAlternative              ? "alternative"
                                          : "none") +
         (d.patchScanNow ? ", patch scan settings" : "") +
         (d.patchServers.empty()
              ? ""
              : ", " + std::to_string(d.patchServers.size()) + " patch-management servers") +
         (d.uploadInfo ? ", upload information" : "") +
         (d.inventory.empty()
              ? std::string()
              : ", inventory of " + std::to_string(d.inventory.size()) + " clients");
}

// The whole input is read before parsing, so standard input must reach its end first; parsing runs
// before LoadConsole, so a document that fails ParseConsoleJson writes nothing.
int RunImport(const std::string& file) {
  std::string text;
  if (file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail("import: cannot read " + file);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only badbit counts as a read failure; reaching end of file is the normal end of the copy.
    if (in.bad()) return Fail("import: cannot read " + file);
  }
  ConsoleData data;
  std::string error;
  if (!ParseConsoleJson(text, data, &error)) return Fail("import: " + error);
  if (!LoadConsole(data, &error)) return Fail("import: " + error);
  std::cout << "imported " << Counts(data) << "\n";
  return 0;
}

// Writes `text` to `file` through a temporary file beside it, so a failed
// export never leaves a cut file under the name.
bool WriteWhole(const std::string& file, const std::string& text) {
  // The process id keeps two exports to the same name from sharing a temporary: out.json and pid
  // 4242 give out.json.tmp4242. Being beside the target keeps the rename within one directory.
  const std::string temp = file + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing before the state check surfaces write errors still held in the buffer, and the
    // enclosing block closes the stream before the rename.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  // The rename replaces any existing file in one step; if it fails, the old file is left as it was
  // and the temporary is removed.
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

int RunExport(const std::string& file) {
  ConsoleData data;
  std::string error;
  if (!ReadConsole(data, &error)) return Fail("export: " + error);
  const std::string text = ConsoleJson(data);
  // No FILE and "-" both mean standard output, which gets no temporary file; a failed write, such
  // as to a closed pipe, still fails the command.
  if (file.empty() || file == "-") {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    if (!std::cout) return Fail("export: cannot write to standard output");
    return 0;
  }
  if (!WriteWhole(file, text)) return Fail("export: cannot write " + file);
  return 0;
}

// The fields mirror the demo options: groups stays 0 when --groups is absent and is passed to
// MakeDemoConsole as is, and an empty now means the current time.
struct DemoArgs {
  uint32_t clients = 0;
  uint32_t groups = 0;
  uint64_t seed = 1;
  std::string now;
};

int RunDemo(const DemoArgs& args) {
  DemoOptions options;
  options.clients = args.clients;
  options.groups = args.groups;
  options.seed = args.seed;
  options.now = static_cast<int64_t>(std::time(nullptr));
  if (!args.now.empty() && !ParseUtcTime(args.now, &options.now))
    return Fail("demo: --now: not a UTC time \"YYYY-MM-DD HH:MM:SS\"");
  const ConsoleData data = MakeDemoConsole(options);
  std::string error;
  // The generated data keeps the same rules as a file.
  if (!CheckConsoleData(data, &error)) return Fail("demo: generated data refused: " + error);
  if (!LoadConsole(data, &error)) return Fail("demo: " + error);
  std::cout << "demo console: " << Counts(data) << "\n";
  return 0;
}

}  // namespace

// Each option lives in a shared_ptr captured by both the parse callback and the action, so its
// value outlives this function. The callback only stores the action in chosen, which is captured
// by reference and so must outlive parsing.
void AddDataCommands(CLI::App& app, Action& chosen) {
  auto importFile = std::make_shared<std::string>();
  CLI::App* import = app.add_subcommand(
      "import",
      "Load a console's data from a JSON file (as export writes it) in one transaction; the "
      "whole file is checked first and nothing is written if any field is bad");
  import->add_option("FILE", *importFile, "The JSON file, or - for standard input")->required();
  import->callback([&chosen, importFile] {
    chosen = [importFile](const Context&) { return RunImport(*importFile);
};
}  // namespace consolectl
);

auto exportArgs = std::make_shared<std::vector<std::string>>();
auto kindOptions = std::make_shared<ExportOptions>();
auto exportGroup = std::make_shared<std::optional<uint32_t>>();
CLI::App* exportCmd = app.add_subcommand(
    "export",
    "Write the console's data as JSON (groups, policies, group administrators, clients, action "
    "records, settings, DLP settings) to FILE or standard output; or, with --format, one kind "
    "(clients, groups, inventory, events) streamed row by row to standard output");
exportCmd->add_option("ARGS", *exportArgs, "[FILE|-] for the whole console; KIND with --format")
    ->expected(0, 1);
exportCmd->add_option("--format", kindOptions->format, "csv, json or ndjson (with a KIND)");
exportCmd
    ->add_option("--group", *exportGroup,
                 "Only the clients (groups, inventory) of this group, as the pages list it")
    ->check(CLI::Range(1, 65535));
exportCmd->add_flag("--subgroups", kindOptions->subgroups, "With every group below --group");
exportCmd->callback([&chosen, exportArgs, kindOptions, exportGroup] {
  chosen = [exportArgs, kindOptions, exportGroup](const Context&) {
    // A missing ARGS becomes "-", so the whole-console export goes to standard output; with
    // --format the same argument is the KIND, and its absence is refused below.
    const std::string first = exportArgs->empty() ? "-" : exportArgs->front();
    if (kindOptions->format.empty()) {
      // --group and --subgroups only narrow a kind export, so without --format they are refused
      // rather than ignored.
      if (*exportGroup || kindOptions->subgroups)
        return Fail("export: --group and --subgroups need a KIND and --format");
      return RunExport(first);
    }
    if (exportArgs->empty())
      return Fail("export: --format needs a KIND (clients, groups, inventory, events)");
    ExportOptions options = *kindOptions;
    options.kind = first;
    options.groupGiven = exportGroup->has_value();
    // The Range check limits --group to 1 through 65535, so the cast is exact; 0 stands for no
    // group, and groupGiven tells the two apart.
    options.group = static_cast<uint16_t>(exportGroup->value_or(0));
    return RunKindExport(options);
  };
});

auto demo = std::make_shared<DemoArgs>();
CLI::App* demoCmd = app.add_subcommand(
    "demo",
    "Fill the console with a generated one: a group tree, policies, group administrators, N "
    "clients in every status, action records and default settings (the same --seed and "
    "--now give the same data)");
demoCmd->add_option("--clients", demo->clients, "Number of clients")->required();
demoCmd->add_option("--groups", demo->groups,
                    "Number of groups (default: clients / 50, from 1 to 200)");
demoCmd->add_option("--seed", demo->seed, "Seed of the generator (default 1)");
demoCmd->add_option("--now", demo->now,
                    "The moment dates are spread before, UTC \"YYYY-MM-DD HH:MM:SS\" "
                    "(default: now)");
demoCmd->callback([&chosen, demo] { chosen = [demo](const Context&) { return RunDemo(*demo); }; });
}

}  // namespace consolectl
