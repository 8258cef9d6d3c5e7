// Results that last: runs in a database, SQLite's and a real server's, whatever dies in the middle.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "station/results/running.h"
#include "station/results/schema.h"
#include "station/results/yield.h"
#include "tests/station/postgresql_server.h"
#include "tests/station/scripted_phone.h"
#include "tests/station/whole_tables.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;

const Turn NO_PING = {"0000000000000000", "02000000"};

Turn Signal(const std::string& little_endian) {
  return {"2C0000000100000028060000008000000000000000000000", "0000000028060000" + little_endian};
}

std::string Radio(const std::string& limit) {
  return R"({"name": "Radio", "command": "radio measure", "arguments": {"frequency": 98.5}, "limits": {"signal": )" +
         limit + "}}";
}

std::string PlanFile(const std::string& steps,
                     const std::string& variables = R"("serial": {"default": ""})") {
  return TemporaryFile("results-plan.json", R"({"name": "Line", "on-failure": "continue", "variables": {)" +
                                                variables + R"(}, "steps": [)" + steps + "]}");
}

// Each test has a database of its own, and each is run with both kinds.
class Results : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (IsFile()) return;
    if (const std::string missing = PostgresqlServer::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    server_.emplace();
  }

  bool IsFile() const {
    return GetParam() == std::string("SQLite");
  }
  std::string Address() const {
    return IsFile() ? file_ : server_->Address();
  }

  ToolResult Tool(Words words) const {
    words.insert(words.end(), {"--results", Address()});
    return RunTool(words);
  }

  json Json(Words words) const {
    words.insert(words.begin(), "--json");
    const ToolResult result = Tool(words);
    EXPECT_EQ(result.status, 0) << result.errors;
    return json::parse(result.output, nullptr, false);
  }

  // What another program finds in the tables.
  std::string Sql(const std::string& query) const {
    const ToolResult result = IsFile() ? RunProgram({"sqlite3", file_, query})
                                       : RunProgram({"psql", "-AtX", "-d", Address(), "-c", query});
    EXPECT_EQ(result.status, 0) << result.errors;
    return result.output.substr(0, result.output.find('\n'));
  }

  // Runs a plan on a phone that answers so.
  ToolResult Run(const std::string& plan, std::vector<Turn> turns, const std::string& serial,
                 Words options = {}) const {
    ScriptedPhone phone(std::move(turns));
    Words words = {"--port", phone.Port(), "--timeout", "60000", "run", plan, "--set", "serial=" + serial};
    words.insert(words.end(), options.begin(), options.end());
    const ToolResult result = Tool(words);
    EXPECT_EQ(phone.Difference(), "");
    return result;
  }

  // The database cannot be reached, or can again.
  void TakeAway() {
    if (!IsFile()) return server_->Kill();
    fs::rename(file_, file_ + ".away");
    TemporaryFile(
        fs::path(file_).filename(),
        "this is no database, and it is longer than a database's first page is" + std::string(2000, '.'));
  }
  void BringBack() {
    if (!IsFile()) return server_->Start();
    fs::rename(file_ + ".away", file_);
  }

  std::string Spool() const {
    if (IsFile()) return file_ + ".spool";
    for (const auto& entry : fs::directory_iterator(TemporaryFolder() + "/data/phonetest")) {
      if (entry.path().filename().string().starts_with("spool-")) return entry.path();
    }
    return "";
  }

  std::optional<PostgresqlServer> server_;
  const std::string file_ = TemporaryFolder() + "/" + std::to_string(++databases) + ".db";
  static int databases;
};

int Results::databases = 0;

INSTANTIATE_TEST_SUITE_P(Kinds, Results, testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& kind) { return std::string(kind.param); });

TEST_P(Results, ARunIsFoundAgainWithAllThatItHeld) {
  const std::string plan = PlanFile(Radio(R"({"minimum": 10, "maximum": 20})") +
                                    R"(, {"name": "Seen", "question": "Is it seen?"},
                                        {"name": "Echo", "program": ["echo", "a \u0007 bell"]})");
  const Words both = {"--answers", "fail", "--station", "S1", "--operator", "Ada"};
  const std::string trace = TemporaryFolder() + "/results-trace";
  EXPECT_EQ(Run(plan, {Signal("0C000000")}, "SN1", {"--answers", "pass", "--trace", trace, "--attach", plan})
                .status,
            0);
  EXPECT_EQ(Run(plan, {Signal("19000000")}, "SN1", both).status, 1);
  const Words attached = {"--answers", "pass", "--attach", plan, "--attach", TemporaryFile("empty", "")};
  EXPECT_EQ(Run(plan, {Signal("0C000000")}, "SN2", attached).status, 0);
  const json files = Json({"history", "SN2", "--details", "1"})["attachments"];
  EXPECT_TRUE(std::ranges::any_of(files, [](const json& file) { return file["bytes"] == 0; })) << files;

  const json runs = Json({"history", "SN1"});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["verdict"], "passed");
  EXPECT_EQ(runs[1]["verdict"], "device failure");
  EXPECT_EQ(runs[1]["operator"], "Ada");
  EXPECT_EQ(runs[1]["tool-version"], VERSION);
  EXPECT_EQ(runs[1]["plan-sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(Json({"history", "SN1", "--at-station", "S1"}).size(), 1u);
  EXPECT_EQ(Json({"history", "SN1", "--to", "2000-01-01"}).size(), 0u);
  EXPECT_EQ(Tool({"history", "SN1", "--from", "2026-02-30"}).status, 2);
  EXPECT_EQ(Tool({"yield", "--from", "2026-02-03", "--to", "2026-02-02"}).status, 2);
  const std::string last_day = runs[1]["started"].get<std::string>().substr(0, 10);
  for (const char* bound : {"--from", "--to"})
    EXPECT_EQ(Json({"history", "SN1", bound, last_day}).size(), 2u);

  const json whole = Json({"history", "SN1", "--details", "2"});
  const json signal = whole["steps"][0]["values"][1];
  EXPECT_EQ(signal, json::parse(R"({"reading": "signal", "value": 25.0, "minimum": 10.0, "maximum": 20.0,
                                    "verdict": "device failure"})"));
  EXPECT_EQ(whole["steps"][1]["answer"]["by"], "--answers fail");
  EXPECT_EQ(whole["steps"][1]["question"], "Is it seen?");
  EXPECT_EQ(whole["steps"][2]["values"][0]["value"], "a ? bell");
  EXPECT_EQ(Json({"history", "SN1", "--details", "1"})["attachments"].size(), 2u);

  // Its files come back as they were, and none leaves the folder, whatever its name is.
  const std::string saved = TemporaryFolder() + "/saved";
  Sql("UPDATE attachments SET name = '../../up' WHERE name = 'results-trace'");
  EXPECT_EQ(Tool({"history", "SN1", "--details", "1", "--save", saved}).status, 0);
  EXPECT_EQ(ReadFile(saved + "/results-plan.json"), ReadFile(plan));
  EXPECT_EQ(ReadFile(saved + "/_.._.._up"), ReadFile(trace));
  EXPECT_EQ(std::distance(fs::directory_iterator(saved), fs::directory_iterator()), 2);
  EXPECT_EQ(Tool({"history", "SN1", "--save", saved}).status, 2);
  EXPECT_EQ(Tool({"history", "SN1", "--details", "1", "--save", "/dev/null/folder"}).status, 7);

  std::set<std::string> changed;
  for (const json& one : Json({"history", "SN1", "--compare", "1,2"}))
    changed.insert(one["step"].get<std::string>() + "/" + one["reading"].get<std::string>());
  EXPECT_EQ(changed, (std::set<std::string>{"/verdict", "Radio/verdict", "Radio/signal", "Seen/verdict"}));

  // What is no longer read is a difference too.
  EXPECT_EQ(
      Run(plan, {{Signal("").expected, "F5D8FFFF0000000000000000"}}, "SN1", {"--answers", "pass"}).status, 1);
  std::set<std::string> gone;
  for (const json& one : Json({"history", "SN1", "--compare", "1,3"})) {
    if (one["after"] == "") gone.insert(one["reading"]);
  }
  EXPECT_TRUE(gone.contains("signal"));

  // A content is kept once, however many runs have it, and is the file's.
  EXPECT_EQ(Sql("SELECT count(*) FROM attachments"), "4");
  EXPECT_EQ(Sql("SELECT count(*) FROM contents"), "3");
  std::string digits;
  for (const char byte : ReadFile(plan))
    digits += "0123456789ABCDEF"[byte >> 4], digits += "0123456789ABCDEF"[byte & 15];
  EXPECT_EQ(
      Sql(std::string("SELECT ") + (IsFile() ? "hex(content)" : "upper(encode(content, 'hex'))") +
          " FROM contents c JOIN attachments a ON a.sha256 = c.sha256 WHERE name = 'results-plan.json'"),
      digits);
}

TEST_P(Results, AKilledRunIsInterruptedAndARunningOneIsNot) {
  const std::string seen = TemporaryFolder() + "/seen.json";
  const std::string look =
      "'" PHONETEST_PROGRAM "' --json history SN1 --results '" + Address() + "' >'" + seen + "'";
  const std::string plan =
      PlanFile(R"({"command": "ping"}, {"program": ["sh", "-c", ")" + look + R"(; kill -9 $PPID"]})");
  EXPECT_EQ(Run(plan, {PING}, "SN1").status, 1009);
  EXPECT_EQ(json::parse(ReadFile(seen), nullptr, false)[0]["verdict"], "running");
  EXPECT_EQ(json::parse(ReadFile(seen), nullptr, false)[0]["ended"], "");
  const json runs = Json({"history", "SN1"});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["verdict"], "interrupted");
  EXPECT_NE(runs[0]["ended"], "");
  // One of another computer counts as running while it is heard of.
  Sql("UPDATE runs SET verdict = 8, process = 'elsewhere/1/1'");
  EXPECT_EQ(Json({"history", "SN1"})[0]["verdict"], "running");
  Sql("UPDATE runs SET heard = heard - 3600000");
  EXPECT_EQ(Json({"history", "SN1"})[0]["verdict"], "interrupted");
}

TEST_P(Results, RunsWithoutADatabaseAreHandedInOnceAndInOrder) {
  const std::string plan = PlanFile(R"({"command": "ping"})" + ("," + Radio(R"({"minimum": 10})")));
  EXPECT_EQ(Run(plan, {PING, Signal("0C000000")}, "SN1").status, 0);
  TakeAway();
  const ToolResult away = Run(plan, {PING, Signal("0C000000")}, "SN1");
  EXPECT_EQ(away.status, 0);
  EXPECT_NE(away.errors.find("kept in the spool"), std::string::npos) << away.errors;
  EXPECT_EQ(Run(plan, {PING, Signal("01000000")}, "SN1").status, 1);
  // One that is killed meanwhile is not lost either.
  EXPECT_EQ(Run(PlanFile(R"({"program": ["sh", "-c", "kill -9 $PPID"]})"), {}, "SN1").status, 1009);
  fs::path killed;
  for (const auto& entry : fs::directory_iterator(Spool())) killed = std::max(killed, entry.path());
  EXPECT_EQ(RunProgram({"touch", "-d", "@1600000000", killed.string()}).status, 0);
  // A program in the background is told of again when it has failed, and nothing else is.
  const std::string beside = PlanFile(
      R"({"program": ["sh", "-c", "exit 4"], "background": true}, {"command": "ping"}, {"wait": 0})");
  EXPECT_EQ(Run(beside, {PING}, "SN2").status, 1);
  std::string told;
  for (const auto& entry : fs::directory_iterator(Spool())) {
    std::istringstream lines(ReadFile(entry.path()));
    if (lines.str().find("\"SN2\"") == std::string::npos) continue;
    for (std::string line; std::getline(lines, line);) {
      const json step = json::parse(line).value("step", json::object());
      if (step.contains("number")) told += step["number"].dump() + " ";
    }
  }
  EXPECT_EQ(told, "1 2 3 1 ");
  const fs::path copies = TemporaryFolder() + "/copies";
  fs::copy(Spool(), copies);
  BringBack();

  const auto verdicts = [this] {
    std::string words;
    for (const json& run : Json({"history", "SN1"})) words += run["verdict"].get<std::string>() + ", ";
    return words;
  };
  EXPECT_EQ(verdicts(), "passed, passed, device failure, interrupted, ");
  EXPECT_EQ(Json({"history", "SN1"})[3]["ended"].get<std::string>().substr(0, 5), "2020-");
  EXPECT_TRUE(fs::is_empty(Spool()));
  EXPECT_EQ(Sql("SELECT count(*) FROM runs a JOIN runs b ON a.id < b.id AND a.started > b.started"), "0");
  const std::string steps = Sql("SELECT count(*) FROM steps");
  // As if the program had died between the storing and the removing.
  fs::copy(copies, Spool());
  fs::remove_all(copies);
  EXPECT_EQ(verdicts(), "passed, passed, device failure, interrupted, ");
  EXPECT_EQ(Sql("SELECT count(*) FROM steps"), steps);
  EXPECT_TRUE(fs::is_empty(Spool()));
}

TEST_P(Results, ADamagedSpoolFileIsKeptAndAnotherVersionsIsTaken) {
  const std::string plan = PlanFile(R"({"command": "ping"}, {"command": "ping"})");
  EXPECT_EQ(Tool({"numbers", "add", "identity", "00499901064000"}).status, 0);
  TakeAway();
  for (const char* serial : {"SN1", "SN2", "SN3"}) EXPECT_EQ(Run(plan, {PING, PING}, serial).status, 0);
  BringBack();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(Spool())) files.push_back(entry.path());
  std::ranges::sort(files);
  ASSERT_EQ(files.size(), 3u);
  const auto edit = [](const fs::path& file, const char* commands) {
    EXPECT_EQ(RunProgram({"sed", "-i", commands, file.string()}).status, 0);
  };
  edit(files[0], "1s/{/[/");
  edit(files[1], "2s/{/[/");
  edit(files[2], "1s/\"tool_version\"/\"of another version\"/");
  const std::string problem = "not every spooled run could be handed in: " + files[1].string() +
                              " is damaged: what can be read of it is stored";
  for (const ToolResult& told : {Run(plan, {PING, PING}, "SN4"), Tool({"history", "SN1"})})
    EXPECT_NE(told.errors.find(problem), std::string::npos) << told.errors;
  EXPECT_TRUE(fs::exists(files[0]) && fs::exists(files[1]));
  EXPECT_FALSE(fs::exists(files[2]));
  EXPECT_EQ(Json({"history", "SN2", "--details", "1"})["steps"].size(), 1u);
  EXPECT_EQ(Json({"history", "SN3", "--details", "1"})["steps"].size(), 2u);
}

TEST_P(Results, NoNumberGoesToTwoPhonesWhateverDies) {
  ASSERT_EQ(Tool({"numbers", "add", "identity", "004999010640000-004999010649999"}).status, 0);
  EXPECT_EQ(Json({"numbers", "list"})[0]["left"], 1000);
  // They overlap, are of another kind, or are no identity.
  EXPECT_EQ(Tool({"numbers", "add", "more", "00499901064999"}).status, 2);
  EXPECT_EQ(Tool({"numbers", "add", "identity", "00:02:5B:0A:FF:10-00:02:5B:0A:FF:11"}).status, 2);
  EXPECT_EQ(Tool({"numbers", "add", "identity", "004999010650001"}).status, 2);

  constexpr int PROCESSES = 8;
  constexpr int PHONES = 5;
  const std::string draw = "'" PHONETEST_PROGRAM "' numbers draw identity --results '" + Address() + "' ";
  std::vector<std::thread> threads;
  std::vector<std::string> printed(PROCESSES);
  for (int i = 0; i < PROCESSES; ++i) {
    threads.emplace_back([&, i] {
      std::string script;
      for (int phone = 0; phone < PHONES; ++phone) {
        // Killed at some point of its work, perhaps before or after all of it; then the next phone's is not.
        const std::string serial = std::to_string(i) + "-" + std::to_string(phone);
        script += phone % 2 == 0 ? "timeout -s KILL 0.0" + std::to_string(1 + (i + phone) % 9) + " " + draw +
                                       serial + ";"
                                 : "echo " + serial + " $(" + draw + serial + ");";
      }
      printed[static_cast<std::size_t>(i)] = RunProgram({"sh", "-c", script}).output;
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, std::string> phones;
  std::set<std::string> numbers;
  for (int i = 0; i < PROCESSES; ++i) {
    for (int phone = 0; phone < PHONES; ++phone) {
      const std::string serial = std::to_string(i) + "-" + std::to_string(phone);
      const std::string number = Json({"numbers", "draw", "identity", serial})["number"];
      EXPECT_TRUE(numbers.insert(number).second) << number << " went to two phones";
      phones[serial] = number;
      const std::string& earlier = printed[static_cast<std::size_t>(i)];
      if (phone % 2 == 1) {
        EXPECT_NE(earlier.find(serial + " " + number), std::string::npos) << earlier;
      }
    }
  }
  EXPECT_EQ(*numbers.begin(), "004999010640000");
  EXPECT_EQ(Json({"numbers", "list"})[0]["given-out"], PROCESSES * PHONES);
}

TEST_P(Results, APlanDrawsAndGivesBackOnlyWhatWasCertainlyNotWritten) {
  ASSERT_EQ(Tool({"numbers", "add", "identity", "00499901064000-00499901064003"}).status, 0);
  const std::string variables =
      R"("serial": {"default": ""}, "identity": {"draw": "identity", "required": true})";
  const std::string plan = PlanFile(R"({"command": "ping", "on-failure": "stop"},
                                       {"program": ["echo", "${identity}"], "on-failure": "stop"})",
                                    variables);
  const auto left = [this] { return Json({"numbers", "list"})[0]["left"]; };
  EXPECT_EQ(Run(plan, {}, "").status, 4);  // no serial number, no draw
  // The step that writes it was never reached.
  EXPECT_EQ(Run(plan, {NO_PING}, "SN1").status, 1);
  EXPECT_EQ(left(), 4);
  EXPECT_EQ(Run(plan, {PING}, "SN1", {"--reserve", "1"}).status, 0);
  EXPECT_EQ(left(), 2);
  const std::string first = Json({"history", "SN1", "--details", "2"})["identity"];
  EXPECT_EQ(Run(plan, {PING}, "SN1", {"--reserve", "1"}).status, 0);
  EXPECT_EQ(Json({"history", "SN1", "--details", "3"})["identity"], first);
  EXPECT_EQ(left(), 2);

  TakeAway();
  EXPECT_EQ(Run(plan, {PING}, "SN2").status, 0);
  EXPECT_EQ(Run(plan, {PING}, "SN2").status, 0);  // keeps it
  const ToolResult refused = Run(plan, {}, "SN3");
  EXPECT_EQ(refused.status, 4);
  EXPECT_NE(refused.errors.find("--reserve"), std::string::npos) << refused.errors;
  BringBack();
  const json reserved = Json({"history", "SN2"});
  ASSERT_EQ(reserved.size(), 2u);
  EXPECT_NE(reserved[0]["identity"], first);
  // Another station would draw the same number for this phone.
  EXPECT_NE(Tool({"numbers", "show", "identity"}).output.find("SN2"), std::string::npos);
  EXPECT_EQ(Run(plan, {PING}, "SN2").status, 0);
  EXPECT_EQ(Json({"history", "SN2"})[2]["identity"], reserved[0]["identity"]);
  EXPECT_EQ(Sql("SELECT count(*) FROM runs WHERE phone <> serial"), "0");
  EXPECT_EQ(left(), 2);
}

TEST_P(Results, AStationsBlockIsGivenBackWithoutTheNumbersThatPhonesGotFromIt) {
  ASSERT_EQ(Tool({"numbers", "add", "identity", "00499901064000-00499901064004"}).status, 0);
  EXPECT_EQ(Tool({"numbers", "give-back", "identity"}).status, 2) << "nothing was reserved";
  const std::string plan = PlanFile(R"({"command": "ping"}, {"program": ["echo", "${identity}"]})",
                                    R"("serial": {}, "identity": {"draw": "identity"})");
  EXPECT_EQ(Run(plan, {PING}, "SN1", {"--reserve", "2", "--station", "S9"}).status, 0);
  EXPECT_NE(Tool({"numbers", "show", "identity"}).output.find("reserved"), std::string::npos);
  EXPECT_EQ(Sql("SELECT count(*) FROM numbers WHERE state = 'reserved' AND station = 'S9'"), "2");
  TakeAway();
  EXPECT_EQ(Run(plan, {PING}, "SN2").status, 0);
  BringBack();
  // The database is told of SN2's number when the command opens it, or by the command itself.
  EXPECT_EQ(Json({"numbers", "give-back", "identity"})["given-back"], 1);
  EXPECT_EQ(Json({"numbers", "give-back", "identity"})["given-back"], 0);
  const json pool = Json({"numbers", "list"})[0];
  EXPECT_EQ(pool["left"], 3);
  EXPECT_EQ(pool["reserved"], 0);
  const std::string had = Json({"history", "SN2"})[0]["identity"];
  EXPECT_EQ(Json({"numbers", "draw", "identity", "SN2"})["number"], had);
  std::set<std::string> drawn = {had, Json({"history", "SN1"})[0]["identity"]};
  for (const char* serial : {"SN3", "SN4", "SN5"}) {
    EXPECT_TRUE(drawn.insert(Json({"numbers", "draw", "identity", serial})["number"]).second) << serial;
  }
  TakeAway();
  EXPECT_EQ(Run(plan, {}, "SN6").status, 4) << "its own block is empty";
}

TEST_P(Results, ANumberThatAnotherRunMayHaveWrittenIsNotGivenOutAgain) {
  ASSERT_EQ(Tool({"numbers", "add", "identity", "00499901064000-00499901064003"}).status, 0);
  ASSERT_EQ(Tool({"numbers", "add", "radio", "00:02:5B:0A:FF:10-00:02:5B:0A:FF:11"}).status, 0);
  const auto drawn = [this](const char* pool, const std::string& serial) {
    return Json({"numbers", "draw", pool, serial})["number"].get<std::string>();
  };
  // Two runs of one phone at the same time: the first does not come to its writing step.
  const std::string second =
      "'" PHONETEST_PROGRAM "' numbers draw identity SN1 --results '" + Address() + "'";
  const std::string variables = R"("serial": {}, "identity": {"draw": "identity", "required": true})";
  const std::string plan = PlanFile(R"({"program": ["sh", "-c", ")" + second +
                                        R"(; exit 1"], "on-failure": "stop"},
                                       {"program": ["echo", "${identity}"]})",
                                    variables);
  EXPECT_EQ(Run(plan, {}, "SN1").status, 1);
  EXPECT_NE(drawn("identity", "SN2"), "004999010640000");
  EXPECT_EQ(drawn("identity", "SN1"), "004999010640000");

  // A number that goes back, and that somebody writes by hand before it is drawn again.
  const std::string failing = PlanFile(R"({"command": "ping", "on-failure": "stop"},
                                          {"program": ["echo", "${identity}"]})",
                                       variables);
  EXPECT_EQ(Run(failing, {NO_PING}, "SN3").status, 1);
  EXPECT_EQ(Json({"history", "SN3"})[0]["identity"], "");
  EXPECT_EQ(drawn("identity", "SN3"), "004999010640026");
  EXPECT_EQ(Run(failing, {NO_PING}, "SN4").status, 1);
  EXPECT_EQ(Run(failing, {PING}, "SN5", {"--set", "identity=004999010640034"}).status, 0);
  EXPECT_EQ(Tool({"numbers", "draw", "identity", "SN6"}).status, 2);

  // However an address is spelt.
  const std::string by_hand = PlanFile(R"({"command": "ping"})", R"("serial": {}, "address": {})");
  EXPECT_EQ(Run(by_hand, {PING}, "SN7", {"--set", "address=00:02:5b:0a:fF:10"}).status, 0);
  EXPECT_EQ(Json({"history", "00:02:5b:0A:ff:10"}).size(), 1u);
  EXPECT_EQ(drawn("radio", "SN8"), "00:02:5B:0A:FF:11");
  EXPECT_EQ(Tool({"numbers", "draw", "radio", ""}).status, 2);
}

TEST_P(Results, YieldAndCapabilityAgreeWithAnotherProgram) {
  const std::string plan = PlanFile(Radio(R"({"minimum": 6, "maximum": 20})"));
  const std::string one_sided =
      TemporaryFile("one-sided.json", "{\"name\": \"One\", \"steps\": [" + Radio(R"({"minimum": 6})") +
                                          "], " + R"("variables": {"serial": {}}})");
  for (const auto& [serial, value, status] :
       {std::tuple("A", "05000000", 1), {"A", "0C000000", 0}, {"B", "0E000000", 0}, {"C", "19000000", 1}})
    EXPECT_EQ(Run(plan, {Signal(value)}, serial).status, status);
  EXPECT_EQ(Run(one_sided, {Signal("0A000000")}, "A").status, 0);
  EXPECT_EQ(Run(PlanFile(R"({"program": ["sh", "-c", "kill -9 $PPID"]})"), {}, "D").status, 1009);

  const json all = Json({"yield"});
  const json line = all["yield"][0];
  EXPECT_EQ(line["group"], "Line");
  EXPECT_EQ(line["runs"], 4);
  EXPECT_EQ(line["runs-without-verdict"], 1);
  EXPECT_NEAR(line["first-pass-yield"], 100.0 / 3, 1e-9);
  EXPECT_NEAR(line["final-yield"], 200.0 / 3, 1e-9);
  EXPECT_EQ(all["failing-steps"][0]["runs"], 2);
  EXPECT_EQ(Json({"yield", "--by", "day"})["yield"].size(), 1u);
  EXPECT_EQ(Json({"yield", "--at-station", "elsewhere"})["yield"].size(), 0u);

  const json two_sided = all["measurements"][0];
  const json single = all["measurements"][1];
  EXPECT_EQ(single["count"], 1);
  EXPECT_TRUE(single["spread"].is_null() && single["cpk"].is_null() && single["few"]);

  // sqlite3 works it out from the exported text, by the textbook's formula.
  const ToolResult exported = Tool({"export", "--plan-name", "Line"});
  const std::string csv = TemporaryFile("exported.csv", exported.output);
  const ToolResult peer =
      RunProgram({"sqlite3", ":memory:", "-cmd", ".mode csv", "-cmd", ".import '" + csv + "' m",
                  "WITH s AS (SELECT avg(value) AS mean, sqrt((sum(value * value) - count(*) * avg(value) * "
                  "avg(value)) / "
                  "(count(*) - 1)) AS spread FROM m WHERE reading = 'signal') "
                  "SELECT mean, spread, 14 / (6 * spread), min(20 - mean, mean - 6) / (3 * spread) FROM s"});
  double expected[4] = {};
  ASSERT_EQ(
      sscanf(peer.output.c_str(), "%lf,%lf,%lf,%lf", &expected[0], &expected[1], &expected[2], &expected[3]),
      4)
      << peer.output << peer.errors;
  EXPECT_NEAR(two_sided["mean"], expected[0], 1e-9);
  EXPECT_NEAR(two_sided["spread"], expected[1], 1e-9);
  EXPECT_NEAR(two_sided["cp"], expected[2], 1e-9);
  EXPECT_NEAR(two_sided["cpk"], expected[3], 1e-9);

  // A closed case with one limit: 10, 12 and 14 have the spread 2.
  EXPECT_EQ(Run(one_sided, {Signal("0C000000")}, "B").status, 0);
  EXPECT_EQ(Run(one_sided, {Signal("0E000000")}, "C").status, 0);
  const json closed = Json({"yield", "--plan-name", "One"})["measurements"][0];
  EXPECT_NEAR(closed["cpk"], 1, 1e-12);
  EXPECT_TRUE(closed["cp"].is_null());
  EXPECT_EQ(std::ranges::count(Tool({"--json", "export"}).output, '\n'), 8);
  // Equal values have no spread, whatever their sum is rounded to.
  Sql("UPDATE measurements SET value = 0.1 WHERE value BETWEEN 10 AND 14");
  const json equal = Json({"yield", "--plan-name", "One"})["measurements"][0];
  EXPECT_EQ(equal["spread"], 0.0);
  EXPECT_TRUE(equal["cpk"].is_null());
  // A spreadsheet must not compute a serial number.
  EXPECT_EQ(Run(one_sided, {Signal("0E000000")}, "-2+3").status, 0);
  const std::string sheet = Tool({"export", "--plan-name", "One", "--table", "runs"}).output;
  EXPECT_NE(sheet.find(",'-2+3,"), std::string::npos) << sheet;
  // A part of a name that fits several runs names none.
  EXPECT_EQ(
      Tool({"history", "A", "--details", Json({"history", "A"})[0]["run"].get<std::string>().substr(0, 5)})
          .status,
      2);
}

TEST_P(Results, AReaderWhoCannotWriteReadsTheDatabaseOrIsToldWhyNot) {
  if (!IsFile()) GTEST_SKIP() << "a server has users of its own";
  EXPECT_EQ(Run(PlanFile(R"({"command": "ping"})"), {PING}, "SN1").status, 0);
  const std::string folder = TemporaryFolder() + "/only 100 % to be read";
  fs::create_directory(folder);
  fs::copy(file_, folder + "/results.db");
  const auto read = [&](Words words) {
    if (getuid() == 0) {
      const Words as_user = {"setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"};
      words.insert(words.begin(), PHONETEST_PROGRAM);
      words.insert(words.begin(), as_user.begin(), as_user.end());
    } else {
      words.insert(words.begin(), PHONETEST_PROGRAM);
    }
    words.insert(words.end(), {"--results", folder + "/results.db"});
    return RunProgram(words);
  };
  fs::permissions(TemporaryFolder(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(folder + "/results.db", fs::perms(0444));
  fs::permissions(folder, fs::perms(0555));
  for (const Words& words : {Words{"history", "SN1"}, {"yield"}, {"export", "--table", "runs"}}) {
    const ToolResult result = read(words);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("Line"), std::string::npos) << result.output;
    EXPECT_EQ(result.errors, "");
  }
  EXPECT_NE(read({"numbers", "add", "identity", "00499901064000"}).status, 0);
  // Runs that are only in the log would be missing.
  fs::permissions(folder, fs::perms(0755));
  std::ofstream(folder + "/results.db-wal") << "runs";
  fs::permissions(folder, fs::perms(0555));
  const ToolResult refused = read({"history", "SN1"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("Copy both files"), std::string::npos) << refused.errors;
  fs::permissions(folder, fs::perms(0755));
}

// The day and the hour are the station's; a phone that has no identity yet has none in its record; a long
// text is a file of the run; and no two phones get one number.
TEST_P(Results, ARecordHasTheStationsDayNoBlankIdentityAndALongTextBesideIt) {
  const std::string plan =
      PlanFile(R"({"command": "identity read"}, {"program": ["printf", "%2001s", "x"]})");
  const Turn blank = {"0B00000000000000", "00000000303030303030303131323334353634"};
  for (const char* zone : {"TZ=<+14>-14", "TZ=<-11>11"}) {
    ScriptedPhone phone({blank});
    EXPECT_EQ(RunProgram({"env", zone, PHONETEST_PROGRAM, "--port", phone.Port(), "run", plan, "--set",
                          std::string("serial=") + zone, "--results", Address()})
                  .status,
              0);
    const std::string shown =
        RunProgram({"env", zone, PHONETEST_PROGRAM, "--json", "history", zone, "--results", Address()})
            .output;
    const std::string started = json::parse(shown)[0]["started"];
    EXPECT_EQ(Sql(std::string("SELECT day || 'T' || hour FROM runs WHERE phone = '") + zone + "'"),
              started.substr(0, 11) + std::to_string(std::stoi(started.substr(11, 2))));
  }
  const json whole = Json({"history", "TZ=<+14>-14", "--details", "1"});
  EXPECT_EQ(whole["identity"], "");
  EXPECT_EQ(whole["steps"][1]["values"][0]["value"], "in output.txt");
  EXPECT_EQ(whole["attachments"][0]["bytes"], 2001);

  ASSERT_EQ(Tool({"numbers", "add", "identity", "00499901064000-00499901064003"}).status, 0);
  const std::string drawing = PlanFile(R"({"program": ["echo", "${identity}"]})",
                                       R"("serial": {}, "identity": {"draw": "identity"})");
  ScriptedPhone left({}), right({});
  EXPECT_EQ(
      Tool({"--port", left.Port(), "--port", right.Port(), "run", drawing, "--set", "serial=SN1"}).status, 2);
  EXPECT_EQ(Json({"numbers", "list"})[0]["left"], 4);
  // The phone reads back the number that it gets, whoever wrote it: it keeps it.
  const std::string has_it =
      PlanFile(R"({"command": "identity read", "on-failure": "stop", "limits": {"identity": {"equals": "x"}}},
                                         {"program": ["echo", "${identity}"]})",
               R"("serial": {}, "identity": {"draw": "identity"})");
  EXPECT_EQ(Run(has_it, {{"0B00000000000000", "00000000303034393939303130363430303030"}}, "SN1").status, 1);
  EXPECT_EQ(Json({"numbers", "list"})[0]["left"], 3);
}

TEST_P(Results, AnExportIsCsvOfAnyLength) {
  const std::string plan = PlanFile(R"({"name": "Say \"a, b\"", "program": ["true"]})");
  EXPECT_EQ(Run(plan, {}, "SN1").status, 0);
  EXPECT_NE(Tool({"export", "--table", "steps"}).output.find(R"(,1,"Say ""a, b""",passed,program,1,)"),
            std::string::npos);
  EXPECT_EQ(Run(PlanFile(R"({"name": "A\"B", "program": ["true"]})"), {}, "SN2").status, 0);
  EXPECT_NE(Tool({"export", "--table", "steps"}).output.find(R"(,1,"A""B",passed,)"), std::string::npos);
  Sql("INSERT INTO runs (uuid, plan, phone, serial, identity, address, station, operator, port, slot, tool, "
      "process, "
      "variables, versions, executable, executable_sha256, started, day, hour, heard, verdict) "
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1001) "
      "SELECT 'copy' || n, plan, phone, serial, identity, address, station, operator, port, slot, tool, "
      "process, "
      "variables, versions, executable, executable_sha256, started, day, hour, heard, verdict FROM runs, c "
      "WHERE serial = 'SN2'");
  EXPECT_EQ(std::ranges::count(Tool({"export", "--table", "runs"}).output, '\n'), 1 + 2 + 1001);
}

TEST_P(Results, AnOlderDatabaseIsMigratedAndANewerOneIsLeftAlone) {
  const std::string plan = PlanFile(R"({"command": "ping"})");
  EXPECT_EQ(Run(plan, {PING}, "SN1").status, 0);
  Sql("DROP TABLE numbers; DROP TABLE number_ranges; DROP TABLE pools; ALTER TABLE runs DROP COLUMN slot; "
      "DROP INDEX runs_station; ALTER TABLE runs DROP COLUMN turn; "
      "CREATE INDEX measurements_judged ON measurements (run, definition, value); "
      "CREATE INDEX measurements_trend ON measurements (definition, run, value); "
      "DELETE FROM schema_versions WHERE version > 1; DELETE FROM verdicts WHERE code = 9");
  EXPECT_EQ(Tool({"numbers", "add", "identity", "00499901064000"}).status, 0);
  const json migrated = Json({"history", "SN1"});
  ASSERT_EQ(migrated.size(), 1u);
  EXPECT_EQ(migrated[0]["slot"], "");
  EXPECT_EQ(migrated[0]["verdict"], "passed");
  EXPECT_EQ(Sql("SELECT count(*) FROM schema_versions"), "5");
  const std::string lost =
      PlanFile(R"({"command": "factory-info read", "arguments": {"file": "/dev/full"}})");
  EXPECT_EQ(Run(lost, {{"1100000000000000", "00000000" + Repeat("00", 128)}}, "SN1").status, 7);
  EXPECT_EQ(Json({"history", "SN1"})[1]["verdict"], "output lost");
  PlanFile(R"({"command": "ping"})");  // in the same file as before
  Sql("INSERT INTO schema_versions (version, applied) VALUES (99, 0)");
  const ToolResult newer = Tool({"history", "SN1"});
  EXPECT_EQ(newer.status, 2);
  EXPECT_NE(newer.errors.find("newer phonetest"), std::string::npos) << newer.errors;
  EXPECT_EQ(Run(plan, {PING}, "SN1").status, 0);
  EXPECT_FALSE(fs::is_empty(Spool()));
}

TEST_P(Results, ThePlansRulesForTheLineHoldOnTheCommandLineToo) {
  const auto plan = [](const char* file, const char* name, const char* line) {
    return TemporaryFile(file,
                         std::string(R"({"name": ")") + name + R"(", "line": )" + line +
                             R"(, "variables": {"label": {"default": ""}}, "steps": [{"command": "ping"}]})");
  };
  const std::string board = plan("board.json", "Board", R"({"serial": "label"})");
  const std::string box = plan("box.json", "Box", R"({"serial": "label", "serial-pattern": "SN[0-9]",
                                                      "requires": "Board", "retest-reason": true})");
  const auto run = [this](const std::string& file, std::vector<Turn> turns, const std::string& serial,
                          const Words& options = {}) {
    ScriptedPhone phone(std::move(turns));
    Words words = {"--port", phone.Port(), "--timeout", "60000", "run", file, "--set", "label=" + serial};
    words.insert(words.end(), options.begin(), options.end());
    const ToolResult result = Tool(words);
    EXPECT_EQ(phone.Difference(), "");
    return result;
  };
  const std::string again_and_again =
      plan("any.json", "Any", R"({"serial": "label", "retest-reason": true})");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(run(again_and_again, {PING}, "").status, 0) << "a phone without a number";
  EXPECT_EQ(run(box, {}, "").status, 4);
  EXPECT_EQ(run(box, {}, "X1").status, 4);
  const ToolResult never = run(box, {}, "SN1");
  EXPECT_EQ(never.status, 4);
  EXPECT_NE(never.errors.find("never passed"), std::string::npos) << never.errors;
  EXPECT_EQ(run(board, {NO_PING}, "SN1").status, 1);
  EXPECT_EQ(run(box, {}, "SN1").status, 4);
  EXPECT_EQ(run(board, {PING}, "SN1").status, 0);
  // A clock that was set back after the pass: the failure is the newest run all the same.
  Sql("UPDATE runs SET started = started + 100000000");
  EXPECT_EQ(run(board, {NO_PING}, "SN1").status, 1);
  EXPECT_EQ(run(box, {}, "SN1").status, 4);
  EXPECT_EQ(Json({"yield", "--plan-name", "Board"})["yield"][0]["passed"], 0);
  // And a pass that waited in a spool is not newer than a failure that was stored meanwhile.
  TakeAway();
  EXPECT_EQ(run(board, {PING}, "SN2").status, 0);
  const std::string waiting = Spool();
  fs::rename(waiting, waiting + ".late");
  BringBack();
  EXPECT_EQ(run(board, {NO_PING}, "SN2").status, 1);
  fs::rename(waiting + ".late", waiting);
  EXPECT_EQ(Json({"history", "SN2"}).size(), 2u);
  EXPECT_EQ(run(box, {}, "SN2").status, 4);
  EXPECT_EQ(run(board, {PING}, "SN1").status, 0);
  EXPECT_EQ(run(box, {PING}, "SN1").status, 0);
  const ToolResult again = run(box, {}, "SN1");
  EXPECT_EQ(again.status, 4);
  EXPECT_NE(again.errors.find("--retest-reason"), std::string::npos) << again.errors;
  EXPECT_EQ(run(box, {PING}, "SN1", {"--retest-reason", "returned"}).status, 0);
  EXPECT_EQ(Json({"history", "SN1", "--plan-name", "Box"})[1]["variables"]["retest reason"], "returned");
  TakeAway();
  EXPECT_EQ(run(box, {}, "SN1").status, 4);
  BringBack();
}

TEST_P(Results, NoQuestionGoesThroughAllRuns) {
  EXPECT_EQ(Run(PlanFile(Radio(R"({"minimum": 10})")), {Signal("0C000000")}, "SN1").status, 0);
  using namespace station;
  Connection connection = OpenResults(ParseResultsAddress(Address()));
  std::string wrong;
  int queries = 0;
  connection.ListenToQueries([&](const std::string& query, const std::vector<SqlValue>& values) {
    ++queries;
    for (const std::string& line : connection.PlanOf(query, values)) {
      if (ReadsWholeTable(line)) wrong += query + "\n  " + line + "\n";
    }
  });
  const RunFilter day{.from_day = "2026-01-01", .to_day = "2099-01-01"};
  const std::vector<RunRow> runs = FindRuns(connection, {.phone = "SN1"});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(FindRuns(connection, {}).size(), 1u);
  EXPECT_EQ(FindRunsAfter(connection, {}, 0, 10).size(), 1u);
  EXPECT_TRUE(FindRun(connection, runs[0].uuid) && LastJudgedRun(connection, "SN1", "Line"));
  EXPECT_EQ(StepsOfRun(connection, runs[0].key).size(), 1u);
  EXPECT_EQ(AttachmentsOfRun(connection, runs[0].key).size(), 0u);
  EXPECT_EQ(UsualMicroseconds(connection, "Line").size(), 1u);
  EXPECT_EQ(Yields(connection, day, YieldBy::Plan).size(), 1u);
  EXPECT_EQ(FailingSteps(connection, day).size(), 0u);
  const auto statistics = Statistics(connection, day);
  ASSERT_EQ(statistics.size(), 1u);
  EXPECT_EQ(Trend(connection, day, statistics[0].definitions).size(), 1u);
  EXPECT_EQ(StationNames(connection).size(), 1u);
  EXPECT_NE(NewestChange(connection), "");
  MarkInterrupted(connection);
  EXPECT_EQ(wrong, "");
  EXPECT_GE(queries, 16);
}

class ServerResults : public Results {};

INSTANTIATE_TEST_SUITE_P(Kinds, ServerResults, testing::Values("PostgreSQL"));

TEST_P(ServerResults, AServerThatStartsAgainInTheMiddleLosesNothing) {
  const std::string ping = R"({"command": "ping"})";
  Turn killing = PING;
  killing.before_answer = [this] { server_->Kill(); };
  Turn starting = PING;
  starting.before_answer = [this] { server_->Start(); };
  EXPECT_EQ(Run(PlanFile(ping + "," + ping + "," + ping), {killing, starting, PING}, "SN1").status, 0);
  const json run = Json({"history", "SN1", "--details", "1"});
  EXPECT_EQ(run["verdict"], "passed");
  EXPECT_EQ(run["steps"].size(), 3u);
}

TEST_P(ServerResults, AServerThatDiesAfterADrawOrStopsLosesNothing) {
  ASSERT_EQ(Tool({"numbers", "add", "identity", "00499901064000-00499901064003"}).status, 0);
  const std::string plan = PlanFile(R"({"command": "ping"}, {"program": ["echo", "${identity}"]})",
                                    R"("serial": {}, "identity": {"draw": "identity", "required": true})");
  Turn killing = PING;
  killing.before_answer = [this] { server_->Kill(); };
  EXPECT_EQ(Run(plan, {killing}, "SN1").status, 0);
  EXPECT_EQ(Run(plan, {PING}, "SN1").status, 0);  // the station knows the number that it wrote
  BringBack();
  const json runs = Json({"history", "SN1"});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["identity"], runs[1]["identity"]);
  EXPECT_EQ(Tool({"numbers", "show", "identity"}).output.find("drawn"), std::string::npos);

  // Killed while the server hangs, with a step that it has not taken.
  Turn stopping = PING;
  stopping.before_answer = [this] { server_->Stop(true); };
  const std::string kill = "n=0; until grep -q Echo '" + Spool() +
                           "'/*.jsonl || [ $n = 900 ]; do sleep 0.1; n=$((n + 1)); done; kill -9 $PPID";
  EXPECT_EQ(
      Run(PlanFile(
              R"({"command": "ping"}, {"name": "Echo", "program": ["echo"]}, {"program": ["sh", "-c", ")" +
              kill + R"("], "seconds": 100})"),
          {stopping}, "SN2")
          .status,
      1009);
  server_->Stop(false);
  const json hung = Json({"history", "SN2", "--details", "1"});
  EXPECT_EQ(hung["verdict"], "interrupted");
  EXPECT_EQ(hung["steps"].size(), 2u);

  // A service may have neither a home nor a folder for data.
  ScriptedPhone phone({PING});
  EXPECT_EQ(
      RunProgram({"env", "-u", "HOME", "-u", "XDG_DATA_HOME", PHONETEST_PROGRAM, "--port", phone.Port(),
                  "run", PlanFile(R"({"command": "ping"})"), "--set", "serial=SN3", "--results", Address()})
          .status,
      0);
}

// No file grows beyond the limit, in 512 bytes, unless one of the plan's steps lifts it.
ToolResult RunOnFullDisk(const std::string& limit, const std::string& steps, Words options) {
  ScriptedPhone phone({PING});
  Words words = {"sh",
                 "-c",
                 "trap '' XFSZ; ulimit -S -f " + limit + "; exec \"$@\"",
                 "sh",
                 PHONETEST_PROGRAM,
                 "--port",
                 phone.Port(),
                 "run",
                 PlanFile(steps),
                 "--set",
                 "serial=SN1",
                 "--results",
                 TemporaryFolder() + "/full.db"};
  words.insert(words.end(), options.begin(), options.end());
  ToolResult result = RunProgram(words);
  EXPECT_EQ(phone.Difference(), "");
  return result;
}

TEST(LostResults, AFullDiskTakesTheRunLaterOrIsToldPlainly) {
  const std::string plan = R"({"command": "ping"})";
  const std::string database = TemporaryFolder() + "/full.db";
  EXPECT_EQ(RunOnFullDisk("unlimited", plan, {}).status, 0);
  // Full for the database, whose log takes whole pages, and not for the spool.
  const ToolResult spooled = RunOnFullDisk("16", plan, {});
  EXPECT_EQ(spooled.status, 0) << spooled.errors;
  EXPECT_NE(spooled.errors.find("kept in the spool"), std::string::npos) << spooled.errors;
  // For both, until there is room again.
  const std::string lifting =
      plan + R"(, {"program": ["sh", "-c", "prlimit --pid $PPID --fsize=unlimited:"]})";
  const ToolResult late = RunOnFullDisk("1", lifting, {});
  EXPECT_EQ(late.status, 0) << late.errors;
  EXPECT_NE(late.errors.find("kept in the spool"), std::string::npos) << late.errors;
  // For both, to the end: what had room until then is kept.
  const ToolResult full = RunOnFullDisk("16", plan, {"--attach", PLANS "/factory.json"});
  EXPECT_EQ(full.status, 7) << full.output << full.errors;
  EXPECT_NE(full.output.find("passed: 1 passed"), std::string::npos);
  EXPECT_NE(full.errors.find("record is lost"), std::string::npos) << full.errors;

  const auto runs = json::parse(RunTool({"--json", "history", "SN1", "--results", database}).output);
  std::string verdicts;
  for (const json& run : runs) verdicts += run["verdict"].get<std::string>() + ", ";
  EXPECT_EQ(verdicts, "passed, passed, passed, interrupted, ");
  EXPECT_TRUE(fs::is_empty(database + ".spool"));
  const std::string steps =
      "SELECT group_concat(n) FROM (SELECT count(*) AS n FROM steps GROUP BY run ORDER BY run)";
  EXPECT_EQ(RunProgram({"sqlite3", database, "PRAGMA integrity_check", steps}).output, "ok\n1,1,2,1\n");
}

TEST(ResultsFiles, AreNotMadeByAMistypedName) {
  const std::string file = TemporaryFolder() + "/mistyped.db";
  EXPECT_EQ(RunTool({"history", "SN1", "--results", file}).status, 2);
  EXPECT_FALSE(fs::exists(file));
}

TEST(StoredFiles, OfOneNameAreBothKept) {
  const std::string plan = PlanFile(R"({"command": "ping"})");
  const std::string same = TemporaryFolder() + "/same";
  fs::create_directories(same);
  const std::string results = TemporaryFolder() + "/names.db";
  TemporaryFile("same/results-plan.json", "another content");
  {
    ScriptedPhone other({PING});
    EXPECT_EQ(RunTool({"--port", other.Port(), "run", plan, "--set", "serial=SN1", "--attach", plan,
                       "--attach", same + "/results-plan.json", "--results", results})
                  .status,
              0);
  }
  EXPECT_NE(RunTool({"history", "SN1", "--details", "1", "--results", results})
                .output.find("results-plan.json (2)"),
            std::string::npos);
}

TEST(Passwords, AreShownNowhere) {
  for (const char* address :
       {"postgresql://line:secret@localhost/line", "postgresql://line:se/secret@localhost/line",
        "postgresql://line:se?secret@localhost/line", "postgresql://localhost/line?p%61ssword=secret",
        "postgressql://line:secret@localhost/line", "host=localhost password=secret"}) {
    const ToolResult shown = RunTool({"history", "SN1", "--results", address});
    EXPECT_EQ(shown.status, 2);
    EXPECT_EQ(shown.errors.find("secret"), std::string::npos) << shown.errors;
    for (const char* option : {"--json", "--yes"}) {
      const ToolResult configured = RunProgram(
          {"env", std::string("PHONETEST_RESULTS=") + address, PHONETEST_PROGRAM, option, "configuration"});
      EXPECT_EQ(configured.status, 0);
      EXPECT_EQ(configured.output.find("secret"), std::string::npos) << configured.output;
    }
  }
  // What a plan's program prints is recorded.
  ScriptedPhone quiet({});
  const ToolResult environment =
      RunProgram({"env", "PGPASSWORD=geheim", PHONETEST_PROGRAM, "--json", "--port", quiet.Port(), "run",
                  TemporaryFile("environment.json", R"({"steps": [{"program": ["env"]}]})"), "--results",
                  TemporaryFolder() + "/environment.db"});
  EXPECT_NE(environment.output.find("PATH="), std::string::npos) << environment.errors;
  EXPECT_EQ(environment.output.find("geheim"), std::string::npos);
}

}  // namespace
