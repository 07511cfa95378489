/*
 * Keeps settings keys and their named values in one JSON file per root, either the machine root or
 * the user root, with each key stored under its lowercased, backslash-separated path. Each
 * operation takes a lock on a file beside the root: shared for reading and exclusive for changing.
 * It then reloads the whole document, and a change writes the whole file back. A SettingsKey holds
 * only the file, its normalised path and whether it may write, so every read sees what other
 * processes stored meanwhile. Create adds the key and any missing ancestors, and every change goes
 * through Modify, which first checks that the key still exists. Names match without regard to
 * case, but the spelling first given is kept for listing.
 */
#include "platform/os/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/file_replacement.h"

namespace vantor::os {
namespace {

using Json = nlohmann::json;

// Field names of the document: "keys" maps each lowercased path to an object with "name" and
// "values". Each value is an object with "name" and either "word" or "text".
constexpr const char* kKeysField = "keys";
constexpr const char* kValuesField = "values";
constexpr const char* kNameField = "name";
constexpr const char* kWordField = "word";
constexpr const char* kTextField = "text";

// The byte is cast to unsigned char because std::tolower needs a value representable as unsigned
// char; a negative char would be undefined behaviour.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// "\A\\B\" and "a\b" name the same key.
std::string NormalisedPath(std::string_view path) {
  std::string normalised;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto separator = rest.find('\\');
    const std::string_view part = rest.substr(0, separator);
    // Empty parts are dropped, so leading, trailing and doubled backslashes vanish: "\A\\B\"
    // splits into "", "A", "", "B", "" and gives "A\B". Case is kept as given; lookups fold it
    // with Lowered.
    if (!part.empty()) {
      if (!normalised.empty()) normalised.push_back('\\');
      normalised.append(part);
    }
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
  return normalised;
}

std::string FolderOf(const std::string& file) {
  const auto slash = file.rfind('/');
  // Parent folder by the last slash: "/etc/vantor/settings.json" gives "/etc/vantor", and a bare
  // file name gives ".".
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

void MakeFolders(const std::string& folder) {
  // Creates every prefix that ends before a slash, then the whole path: "/a/b" makes "/a" and then
  // "/a/b". Starting at 1 skips the empty prefix before a leading slash. mkdir results are
  // ignored, so folders that already exist pass silently.
  for (std::size_t position = 1; position <= folder.size(); ++position) {
    if (position == folder.size() || folder[position] == '/') {
      ::mkdir(folder.substr(0, position).c_str(), 0700);
    }
  }
}

// Serialises readers and writers of one root across processes.
class RootLock {
 public:
  RootLock(const std::string& file, bool exclusive) {
    if (exclusive) MakeFolders(FolderOf(file));
    const std::string lockPath = file + ".lock";
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~RootLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  RootLock(const RootLock&) = delete;
  RootLock& operator=(const RootLock&) = delete;

 private:
  int fd_ = -1;
};

enum class LoadState { Loaded, Missing, Corrupt };

// Missing and Corrupt both leave an empty object, so readers simply see no keys. Only Create and
// Modify look at the state; they refuse a Corrupt root rather than store an empty document over
// it. Parsing with exceptions off marks a syntax error as discarded instead of throwing.
LoadState Load(const std::string& file, Json& document) {
  std::ifstream stream(file);
  if (!stream) {
    document = Json::object();
    return LoadState::Missing;
  }
  document = Json::parse(stream, nullptr, false);
  if (document.is_discarded() || !document.is_object() ||
      (document.contains(kKeysField) && !document[kKeysField].is_object())) {
    document = Json::object();
    return LoadState::Corrupt;
  }
  return LoadState::Loaded;
}

// Replaced whole, as parameter files are: a writer that is killed, or a
// machine that loses power, leaves the old root or the new one, and the
// next write removes what a killed writer left.
OsError Store(const std::string& file, const Json& document) {
  // Written with two-space indentation and a final newline. CannotCreate becomes AccessDenied, and
  // any other failure becomes SystemError.
  switch (common::ReplaceFileContent(file, document.dump(2) + '\n')) {
    case common::FileWriteError::None: return OsError::Ok;
    case common::FileWriteError::CannotCreate: return OsError::AccessDenied;
    default: return OsError::SystemError;
  }
}

bool CanWrite(const std::string& file) {
  // For an existing file, its own write permission decides; access checks it against the real user
  // ID.
  if (::access(file.c_str(), F_OK) == 0) return ::access(file.c_str(), W_OK) == 0;
  // Example: when ~/.config/vantor does not exist yet, a settings file there is judged by
  // ~/.config.
  std::string folder = FolderOf(file);
  // The folder may not exist yet: the nearest existing one decides.
  while (::access(folder.c_str(), F_OK) != 0 && folder.size() > 1) folder = FolderOf(folder);
  return ::access(folder.c_str(), W_OK) == 0;
}

const Json* FindKey(const Json& document, const std::string& path) {
  if (!document.contains(kKeysField)) return nullptr;
  const Json& keys = document[kKeysField];
  const auto found = keys.find(Lowered(path));
  // An entry under "keys" that is not an object counts as no key, so a hand-edited root reads as a
  // missing key rather than failing.
  if (found == keys.end() || !found->is_object()) return nullptr;
  return &*found;
}

const Json* FindValue(const Json& key, std::string_view valueName) {
  if (!key.contains(kValuesField) || !key[kValuesField].is_object()) return nullptr;
  const Json& values = key[kValuesField];
  const auto found = values.find(Lowered(valueName));
  if (found == values.end() || !found->is_object()) return nullptr;
  return &*found;
}

// Ensures each ancestor in turn: "A\B\C" makes sure "a", "a\b" and "a\b\c" exist. Existing keys
// keep their name and values, while a new one records this path's spelling as its name. keys[...]
// turns an absent "keys" member into an object. Expects a normalised path.
void EnsureKey(Json& document, const std::string& path) {
  Json& keys = document[kKeysField];
  std::string prefix;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto separator = rest.find('\\');
    if (!prefix.empty()) prefix.push_back('\\');
    prefix.append(rest.substr(0, separator));
    Json& key = keys[Lowered(prefix)];
    if (!key.is_object()) key = Json::object();
    if (!key.contains(kNameField)) key[kNameField] = prefix;
    if (!key.contains(kValuesField)) key[kValuesField] = Json::object();
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
}

}  // namespace

std::string SettingsFileOf(SettingsRoot root) {
  // Machine root: VANTOR_MACHINE_SETTINGS when it is set and not empty, else
  // /etc/vantor/settings.json. User root: VANTOR_USER_SETTINGS, then XDG_CONFIG_HOME only when it
  // is absolute, then $HOME/.config, with /tmp used when HOME is unset.
  if (root == SettingsRoot::LocalMachine) {
    const char* file = std::getenv("VANTOR_MACHINE_SETTINGS");
    return file != nullptr && *file != '\0' ? file : "/etc/vantor/settings.json";
  }
  if (const char* file = std::getenv("VANTOR_USER_SETTINGS"); file != nullptr && *file != '\0') {
    return file;
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::string(config) + "/vantor/settings.json";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/.config/vantor/settings.json";
}

OsResult<SettingsKey> SettingsKey::Open(SettingsRoot root, std::string_view path,
                                        SettingsAccess access) {
  // Write permission is checked before locking, and existence is checked under a shared lock. A
  // corrupt root loads as empty and so gives NotFound. Nothing of the document is kept in the
  // returned key.
  const std::string normalised = NormalisedPath(path);
  if (normalised.empty()) return OsError::InvalidArgument;
  std::string file = SettingsFileOf(root);
  const bool writable = access == SettingsAccess::ReadWrite;
  if (writable && !CanWrite(file)) return OsError::AccessDenied;
  RootLock lock(file, false);
  Json document;
  Load(file, document);
  if (FindKey(document, normalised) == nullptr) return OsError::NotFound;
  return SettingsKey(std::move(file), normalised, writable);
}

OsResult<SettingsKey> SettingsKey::Create(SettingsRoot root, std::string_view path) {
  const std::string normalised = NormalisedPath(path);
  if (normalised.empty()) return OsError::InvalidArgument;
  std::string file = SettingsFileOf(root);
  if (!CanWrite(file)) return OsError::AccessDenied;
  RootLock lock(file, true);
  Json document;
  if (Load(file, document) == LoadState::Corrupt) return OsError::SystemError;
  // The root is written only when the key is missing, so creating an existing key succeeds and
  // leaves the file untouched.
  if (FindKey(document, normalised) == nullptr) {
    EnsureKey(document, normalised);
    if (const OsError error = Store(file, document); error != OsError::Ok) return error;
  }
  return SettingsKey(std::move(file), normalised, true);
}

std::optional<std::uint32_t> SettingsKey::ReadWord(std::string_view valueName) const {
  RootLock lock(file_, false);
  Json document;
  Load(file_, document);
  const Json* key = FindKey(document, path_);
  const Json* value = key != nullptr ? FindValue(*key, valueName) : nullptr;
  if (value == nullptr || !value->contains(kWordField)) return std::nullopt;
  const Json& word = (*value)[kWordField];
  // Only non-negative integers up to 0xFFFFFFFF are accepted. A negative number, a fraction,
  // 4294967296, or a value stored as text all give nullopt.
  if (!word.is_number_unsigned()) return std::nullopt;
  const auto number = word.get<std::uint64_t>();
  if (number > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

std::optional<std::string> SettingsKey::ReadText(std::string_view valueName) const {
  RootLock lock(file_, false);
  Json document;
  Load(file_, document);
  const Json* key = FindKey(document, path_);
  const Json* value = key != nullptr ? FindValue(*key, valueName) : nullptr;
  // A value stored as a word gives nullopt here, just as a missing one does.
  if (value == nullptr || !value->contains(kTextField) || !(*value)[kTextField].is_string()) {
    return std::nullopt;
  }
  return (*value)[kTextField].get<std::string>();
}

namespace {

// Reads, changes and writes the root under its exclusive lock; the key may
// have been deleted meanwhile by another process.
template <typename Change>
OsError Modify(const std::string& file, const std::string& path, bool writable, Change change) {
  if (!writable) return OsError::AccessDenied;
  RootLock lock(file, true);
  Json document;
  if (Load(file, document) == LoadState::Corrupt) return OsError::SystemError;
  if (FindKey(document, path) == nullptr) return OsError::NotFound;
  Json& key = document[kKeysField][Lowered(path)];
  // A key whose "values" is missing or not an object gets an empty one, so change always works on
  // an object.
  if (!key.contains(kValuesField) || !key[kValuesField].is_object()) {
    key[kValuesField] = Json::object();
  }
  // An error from change returns before Store, so the file stays as it was; DeleteValue's NotFound
  // takes this path.
  if (const OsError error = change(key[kValuesField]); error != OsError::Ok) return error;
  return Store(file, document);
}

}  // namespace

OsError SettingsKey::WriteWord(std::string_view valueName, std::uint32_t value) {
  return Modify(file_, path_, writable_, [&](Json& values) {
    // The entry is replaced whole, so a word written over a text value drops the text. The lowered
    // name is the lookup key, and the given spelling is kept for ValueNames.
    values[Lowered(valueName)] = Json{{kNameField, std::string(valueName)}, {kWordField, value}};
    return OsError::Ok;
  });
}

OsError SettingsKey::WriteText(std::string_view valueName, std::string_view value) {
  return Modify(file_, path_, writable_, [&](Json& values) {
    values[Lowered(valueName)] =
        Json{{kNameField, std::string(valueName)}, {kTextField, std::string(value)}};
    return OsError::Ok;
  });
}

OsError SettingsKey::DeleteValue(std::string_view valueName) {
  return Modify(file_, path_, writable_, [&](Json& values) {
    return values.erase(Lowered(valueName)) > 0 ? OsError::Ok : OsError::NotFound;
  });
}

std::vector<std::string> SettingsKey::ValueNames() const {
  RootLock lock(file_, false);
  Json document;
  Load(file_, document);
  std::vector<std::string> names;
  const Json* key = FindKey(document, path_);
  if (key == nullptr || !key->contains(kValuesField) || !(*key)[kValuesField].is_object()) {
    return names;
  }
  // Names come in the order of the JSON object, which for nlohmann::json's default map is sorted
  // by lowered name. An entry without a string "name" is listed by its lowered key.
  for (const auto& [lowered, value] : (*key)[kValuesField].items()) {
    if (value.is_object() && value.contains(kNameField) && value[kNameField].is_string()) {
      names.push_back(value[kNameField].get<std::string>());
    } else {
      names.push_back(lowered);
    }
  }
  return names;
}

}  // namespace vantor::os
