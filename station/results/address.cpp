#include "station/results/address.h"

#include <fmt/format.h>

#include <cstdlib>

#include "posix/sha256.h"
#include "station/commands/errors.h"

namespace station {

namespace {

namespace fs = std::filesystem;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

bool IsServer(const std::string& text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

// "postgresql://user:password@host", or a parameter of its own.
bool HoldsPassword(const std::string& text) {
  const std::size_t start = text.find("://") + 3;
  const std::string host = text.substr(start, text.find_first_of("/?", start) - start);
  const std::size_t at = host.rfind('@');
  if (at != std::string::npos && host.substr(0, at).find(':') != std::string::npos) return true;
  const std::size_t parameters = text.find('?');
  return parameters != std::string::npos && text.find("password=", parameters) != std::string::npos;
}

}  // namespace

fs::path DataFolder() {
  const std::string data = Environment("XDG_DATA_HOME");
  if (fs::path(data).is_absolute()) return fs::path(data) / "phonetest";
  const std::string home = Environment("HOME");
  if (home.empty()) {
    throw UsageError("there is no home folder to keep results in: give --results FILE or --no-results");
  }
  return fs::path(home) / ".local/share/phonetest";
}

fs::path ResultsAddress::SpoolFolder() const {
  if (kind == Kind::File) return text + ".spool";
  constexpr std::size_t ENOUGH = 16;
  return DataFolder() / ("spool-" + posix::Sha256(text).substr(0, ENOUGH));
}

ResultsAddress ParseResultsAddress(const std::string& text) {
  if (text.empty()) return {ResultsAddress::Kind::File, (DataFolder() / "results.db").string()};
  if (!IsServer(text)) {
    if (text.find("://") != std::string::npos) {
      throw UsageError(fmt::format(
          "--results: '{}' is neither a file nor an address like postgresql://HOST/DATABASE", text));
    }
    return {ResultsAddress::Kind::File, text};
  }
  if (HoldsPassword(text)) {
    throw UsageError(
        "--results: the address holds a password, which everyone on this computer can see: put it into the "
        "file that PGPASSFILE names");
  }
  return {ResultsAddress::Kind::Server, text};
}

}  // namespace station
