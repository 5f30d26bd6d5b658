// A stand-in for the product's setup program: it only shows that it was started,
// and how. It prints one line and writes a marker file holding its arguments, its
// current folder and the path it was started as. The marker goes to the path in
// QUORVANE_DEMO_MARKER when that is set (so a test knows where to look), else
// beside the program as Quorvane_Setup_ran.txt.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  const std::string started_as = argc > 0 ? argv[0] : "";
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);

  std::filesystem::path marker;
  if (const char* wanted = std::getenv("QUORVANE_DEMO_MARKER"); wanted && *wanted) {
    marker = wanted;
  } else {
    marker = std::filesystem::path(started_as).parent_path() / "Quorvane_Setup_ran.txt";
  }

  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  out << "program: " << started_as << '\n';
  out << "folder: " << folder.string() << '\n';
  out << "arguments: " << (argc > 0 ? argc - 1 : 0) << '\n';
  for (int i = 1; i < argc; ++i) out << "argument: " << argv[i] << '\n';
  out.close();

  std::printf("Quorvane demo setup program started (%d arguments); marker: %s\n", argc > 0 ? argc - 1 : 0,
              marker.string().c_str());
  std::fflush(stdout);
  return out ? 0 : 1;
}
