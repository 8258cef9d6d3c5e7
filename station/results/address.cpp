#include "station/results/address.h"

#include <fmt/format.h>

#include <pwd.h>
#include <unistd.h>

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

// "postgresql://user:password@host", or a parameter of its own, also of an address that is wrong otherwise. A
// password that should have been encoded may hold "/" and "?"; a parameter's value may hold "@".
bool HoldsPassword(const std::string& text) {
  const std::size_t scheme = text.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t equals = text.find('=', start);
  const std::size_t at = text.substr(0, equals).rfind('@');
  if (at != std::string::npos && at > start && text.substr(start, at - start).find(':') != std::string::npos)
    return true;
  // The database decodes "%61", also in a parameter's name.
  if (text.find("password=", start) != std::string::npos) return true;
  const std::size_t parameters = text.find('?', start);
  for (std::size_t name = parameters; name != std::string::npos; name = text.find('&', name + 1)) {
    if (text.substr(name, text.find('=', name) - name).find('%') != std::string::npos) return true;
  }
  return false;
}

std::string HomeFolder() {
  const std::string home = Environment("HOME");
  if (!home.empty()) return home;
  // A service of the system may have no environment.
  const passwd* user = getpwuid(getuid());
  return user == nullptr ? "" : user->pw_dir;
}

}  // namespace

fs::path DataFolder() {
  const std::string data = Environment("XDG_DATA_HOME");
  if (fs::path(data).is_absolute()) return fs::path(data) / "phonetest";
  const std::string home = HomeFolder();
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
  if (HoldsPassword(text)) {
    throw UsageError(
        "--results: the address holds a password, which everyone on this computer can see: put it into the "
        "file that PGPASSFILE names");
  }
  if (IsServer(text)) return {ResultsAddress::Kind::Server, text};
  if (text.find("://") != std::string::npos) {
    throw UsageError(fmt::format(
        "--results: '{}' is neither a file nor an address like postgresql://HOST/DATABASE", text));
  }
  return {ResultsAddress::Kind::File, text};
}

std::string WithoutPassword(const std::string& address) {
  return HoldsPassword(address) ? "an address that holds a password, which is refused" : address;
}

}  // namespace station
