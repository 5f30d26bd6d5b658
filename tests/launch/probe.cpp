// A stand-in setup program: records how it was started (arguments, current folder,
// open descriptors) in the file that
// QUORVANE_PROBE_REPORT names (which it only has if the environment was inherited),
// then says so on the standard output it was given.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

int main(int argc, char** argv) {
  const char* report = std::getenv("QUORVANE_PROBE_REPORT");
  if (report == nullptr) return 2;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 3;
  std::string text = "argc=" + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) text += "argv" + std::to_string(i) + "=" + argv[i] + "\n";
  text += "cwd=" + std::string(cwd) + "\n";
  // The descriptors it was started with, in order.
  DIR* open_descriptors = opendir("/proc/self/fd");
  if (open_descriptors == nullptr) return 6;
  std::set<int> descriptors;
  while (const dirent* entry = readdir(open_descriptors))
    if (entry->d_name[0] != '.') descriptors.insert(std::atoi(entry->d_name));
  descriptors.erase(dirfd(open_descriptors));
  closedir(open_descriptors);
  text += "descriptors=";
  for (const int descriptor : descriptors) text += std::to_string(descriptor) + " ";
  text += "\n";
  const std::string partial = std::string(report) + ".partial";
  std::FILE* out = std::fopen(partial.c_str(), "w");
  if (out == nullptr) return 4;
  std::fputs(text.c_str(), out);
  if (std::fclose(out) != 0 || std::rename(partial.c_str(), report) != 0) return 5;
  std::puts("probe: started");
  return 0;
}
