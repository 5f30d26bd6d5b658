#include "platform/open_folder.hpp"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/owner.hpp"
#include "platform/win32/utf16.hpp"

namespace platform {
namespace {

// ERROR_STOPPED_ON_SYMLINK, which MinGW's headers lack: what a link in the way gives.
constexpr int stopped_on_link = 681;

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool is_real_folder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(attributes); }

struct Item {
  std::wstring name;
  DWORD attributes;
};

// What a folder holds, read in full before anything in it changes.
Result<std::vector<Item>> items_in(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW data{};
  const win32::FindHandle find(
      FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<Item>{};
    return last_system_error();
  }
  std::vector<Item> items;
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") items.push_back({std::wstring(name), data.dwFileAttributes});
  } while (FindNextFileW(find.get(), &data));
  if (GetLastError() != ERROR_NO_MORE_FILES) return last_system_error();
  return items;
}

// A file, or a link of either kind (a junction too), removed as itself: removing a
// folder link with RemoveDirectoryW leaves what it points to alone.
Result<void> remove_item(const std::filesystem::path& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  const BOOL removed =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) return last_system_error();
  return {};
}

// Moves a folder to the top under a fresh name, so that a deep tree is taken apart
// one level at a time and no path grows past what the system takes.
Result<void> move_to_top(const std::filesystem::path& from, const std::filesystem::path& top, unsigned long& counter) {
  for (;;) {
    const std::filesystem::path fresh = top / (L".removing-" + std::to_wstring(counter++));
    if (MoveFileExW(from.c_str(), fresh.c_str(), 0)) return {};
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return SystemError{static_cast<int>(error)};
  }
}

Result<void> remove_folder(const std::filesystem::path& top, const std::filesystem::path& folder,
                           unsigned long& counter) {
  if (RemoveDirectoryW(folder.c_str())) return {};
  if (GetLastError() != ERROR_DIR_NOT_EMPTY) return last_system_error();
  auto children = items_in(folder);
  if (!children) return children.error();
  for (const Item& child : children.value()) {
    const std::filesystem::path path = folder / child.name;
    auto removed = is_real_folder(child.attributes) ? move_to_top(path, top, counter) : remove_item(path, child.attributes);
    if (!removed) return removed;
  }
  if (!RemoveDirectoryW(folder.c_str())) return last_system_error();
  return {};
}

}  // namespace

Result<OpenFolder> OpenFolder::open(const std::filesystem::path& path) {
  // Without delete sharing: while it is held, the folder cannot be renamed or removed
  // and something else put in its place. The link itself is opened, not its target.
  FileHandle opened(reinterpret_cast<std::intptr_t>(
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!opened.is_open()) return last_system_error();
  const HANDLE handle = reinterpret_cast<HANDLE>(opened.native());
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = ERROR_SUCCESS;
  if (!GetFileInformationByHandle(handle, &info))
    error = GetLastError();
  else if (is_link(info.dwFileAttributes))
    error = stopped_on_link;
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    error = ERROR_DIRECTORY;
  if (error != ERROR_SUCCESS) return SystemError{static_cast<int>(error)};
  return OpenFolder(path, opened.release());
}

Result<OpenFolder> OpenFolder::make_subfolders(std::span<const std::string> components) const {
  std::filesystem::path path = path_;
  for (const std::string& component : components) {
    path /= win32::utf8_to_utf16(component);
    if (CreateDirectoryW(path.c_str(), nullptr)) continue;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return SystemError{static_cast<int>(error)};
    if (is_link(attributes)) return SystemError{stopped_on_link};
  }
  return OpenFolder(std::move(path), -1);
}

Result<SharedFile> OpenFolder::create_file(std::string_view name) const {
  const std::filesystem::path path = path_ / win32::utf8_to_utf16(name);
  // CREATE_NEW: whatever had the name, a link too, is removed and never written through.
  for (bool removed = false;; removed = true) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return SharedFile(reinterpret_cast<std::intptr_t>(handle));
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || removed) return SystemError{static_cast<int>(error)};
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && is_real_folder(attributes)) return SystemError{ERROR_ACCESS_DENIED};
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (auto gone = remove_item(path, attributes); !gone) return gone.error();
    }
  }
}

// Windows has no file without a name: every entry is written under its own name.
Result<SharedFile> OpenFolder::create_unnamed_file() const { return SystemError{ERROR_NOT_SUPPORTED}; }

Result<void> OpenFolder::name_file(const SharedFile&, std::string_view) const { return SystemError{ERROR_NOT_SUPPORTED}; }

Result<void> OpenFolder::remove_contents() const {
  unsigned long counter = 0;
  // Each round removes what is at the top; the folders moved up meanwhile come next.
  for (;;) {
    auto items = items_in(path_);
    if (!items) return items.error();
    if (items.value().empty()) return {};
    for (const Item& item : items.value()) {
      const std::filesystem::path path = path_ / item.name;
      auto removed = is_real_folder(item.attributes) ? remove_folder(path_, path, counter) : remove_item(path, item.attributes);
      if (!removed) return removed;
    }
  }
}

Result<std::uint64_t> OpenFolder::available_space() const {
  ULARGE_INTEGER available{};
  // What this user may still write there, quotas included.
  if (!GetDiskFreeSpaceExW(path_.c_str(), &available, nullptr, nullptr)) return last_system_error();
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace platform
