// The updater's executable as the shell and Explorer see it: a program of the
// graphical subsystem (no console window of its own), with its icon and its version
// record.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/environment.hpp"

namespace {

std::filesystem::path executable() { return testsupport::path_from_environment("QUORVANE_UPDATER_EXE"); }

TEST(Executable, RunsInTheGraphicalSubsystem) {
  std::ifstream file(executable(), std::ios::binary);
  ASSERT_TRUE(file) << "QUORVANE_UPDATER_EXE names no readable file";
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  ASSERT_LE(static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), bytes.size());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
  ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(Executable, CarriesItsIcon) {
  const HMODULE module =
      LoadLibraryExW(executable().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // The group the shell takes, and a 32 by 32 image in it.
  const HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  auto* directory = static_cast<BYTE*>(LockResource(LoadResource(module, group)));
  ASSERT_NE(directory, nullptr);
  const int icon = LookupIconIdFromDirectoryEx(directory, TRUE, 32, 32, LR_DEFAULTCOLOR);
  ASSERT_NE(icon, 0);
  const HRSRC image = FindResourceA(module, MAKEINTRESOURCEA(icon), RT_ICON);
  ASSERT_NE(image, nullptr);
  HICON handle = CreateIconFromResourceEx(static_cast<BYTE*>(LockResource(LoadResource(module, image))),
                                          SizeofResource(module, image), TRUE, 0x00030000, 32, 32, LR_DEFAULTCOLOR);
  EXPECT_NE(handle, nullptr);
  if (handle != nullptr) DestroyIcon(handle);
  FreeLibrary(module);
}

std::wstring version_value(const std::vector<BYTE>& record, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\000004B0\\") + name;
  if (!VerQueryValueW(record.data(), query.c_str(), &value, &length) || length == 0) return {};
  return static_cast<const wchar_t*>(value);
}

TEST(Executable, CarriesItsVersionRecord) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(executable().c_str(), &ignored);
  ASSERT_NE(size, 0u);
  std::vector<BYTE> record(size);
  ASSERT_TRUE(GetFileVersionInfoW(executable().c_str(), 0, size, record.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  // Version 1.1.1 in numbers (1.1.1.0) and in text, for the file and the product alike.
  const auto numbers = [](DWORD most, DWORD least) {
    return std::to_wstring(HIWORD(most)) + L"." + std::to_wstring(LOWORD(most)) + L"." +
           std::to_wstring(HIWORD(least)) + L"." + std::to_wstring(LOWORD(least));
  };
  EXPECT_EQ(numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), L"1.1.1.0");
  EXPECT_EQ(numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), L"1.1.1.0");
  EXPECT_EQ(version_value(record, L"FileVersion"), L"1.1.1");
  EXPECT_EQ(version_value(record, L"ProductVersion"), L"1.1.1");
  EXPECT_EQ(version_value(record, L"ProductName"), L"Tesk-Installer");
  EXPECT_EQ(version_value(record, L"FileDescription"), L"Tesk-Installer");
}

}  // namespace
