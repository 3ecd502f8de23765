// A recording stand-in for libtiravane.so. Every call is appended to the file named by
// STANDIN_LOG as one line: the process id, the function name without its prefix, and the
// arguments ("null" for a null pointer, texts in double quotes). Its behaviour is read from the
// environment at each call:
//   STANDIN_FAIL_CONNECT=N   the first N connects of the process fail
//   STANDIN_FAIL_PRIORITY=1  setpriority fails
//   STANDIN_FAIL_OPTION=NAME setoption of that option name fails
//   STANDIN_FAIL_SEND=K      on every handle, the send after K successful ones fails
//   STANDIN_LIGHTS=a,b       the names of the lights
//   STANDIN_OPTIONS=x;y      the option descriptions; the word NULL stands for a null pointer
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tiravane.h"

namespace {

struct Handle {
  std::string error;
  int sends = 0;
  std::vector<std::string> lights;
  std::vector<std::string> options;
};

int g_connects = 0;

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

int EnvNumber(const char* name) { return atoi(Env(name).c_str()); }

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::istringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

std::string Text(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

// One write per line with O_APPEND, so lines of several processes do not mix.
void Record(const std::string& call) {
  const std::string path = Env("STANDIN_LOG");
  if (path.empty()) return;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  const std::string line = std::to_string(getpid()) + " " + call + "\n";
  const ssize_t written = write(fd, line.data(), line.size());
  static_cast<void>(written);
  close(fd);
}

Handle* H(void* tiravane) { return static_cast<Handle*>(tiravane); }

}  // namespace

void* tiravane_init() {
  Handle* handle = new Handle;
  handle->lights = Split(Env("STANDIN_LIGHTS"), ',');
  handle->options = Split(Env("STANDIN_OPTIONS"), ';');
  Record("init");
  return handle;
}

void tiravane_destroy(void* tiravane) {
  Record("destroy");
  delete H(tiravane);
}

int tiravane_connect(void* tiravane, const char* address, int port, int usectimeout) {
  Record("connect " + Text(address) + " " + std::to_string(port) + " " +
         std::to_string(usectimeout));
  if (g_connects++ < EnvNumber("STANDIN_FAIL_CONNECT")) {
    H(tiravane)->error = "stand-in refuses to connect";
    return 0;
  }
  return 1;
}

int tiravane_setpriority(void* tiravane, int priority) {
  Record("setpriority " + std::to_string(priority));
  if (!Env("STANDIN_FAIL_PRIORITY").empty()) {
    H(tiravane)->error = "stand-in refuses the priority";
    return 0;
  }
  return 1;
}

const char* tiravane_geterror(void* tiravane) {
  Record("geterror");
  return H(tiravane)->error.c_str();
}

int tiravane_getnrlights(void* tiravane) {
  Record("getnrlights");
  return static_cast<int>(H(tiravane)->lights.size());
}

const char* tiravane_getlightname(void* tiravane, int lightnr) {
  Record("getlightname " + std::to_string(lightnr));
  return H(tiravane)->lights.at(lightnr).c_str();
}

int tiravane_getnroptions(void* tiravane) {
  Record("getnroptions");
  return static_cast<int>(H(tiravane)->options.size());
}

const char* tiravane_getoptiondescript(void* tiravane, int option) {
  Record("getoptiondescript " + std::to_string(option));
  const std::string& description = H(tiravane)->options.at(option);
  return description == "NULL" ? nullptr : description.c_str();
}

int tiravane_setoption(void* tiravane, int lightnr, const char* option) {
  Record("setoption " + std::to_string(lightnr) + " " + Text(option));
  const std::string text = option;
  if (text.substr(0, text.find(' ')) == Env("STANDIN_FAIL_OPTION")) {
    H(tiravane)->error = "stand-in refuses option " + text;
    return 0;
  }
  return 1;
}

int tiravane_getoption(void*, int lightnr, const char* option, const char** output) {
  Record("getoption " + std::to_string(lightnr) + " " + Text(option));
  *output = "";
  return 1;
}

void tiravane_setscanrange(void*, int width, int height) {
  Record("setscanrange " + std::to_string(width) + " " + std::to_string(height));
}

void tiravane_addpixel(void*, int* rgb) {
  Record("addpixel " + std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " +
         std::to_string(rgb[2]));
}

void tiravane_addpixelxy(void*, int x, int y, int* rgb) {
  Record("addpixelxy " + std::to_string(x) + " " + std::to_string(y) + " " +
         std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]));
}

int tiravane_sendrgb(void* tiravane, int sync, int* outputused) {
  Record("sendrgb " + std::to_string(sync) + " " + (outputused ? "pointer" : "null"));
  const std::string limit = Env("STANDIN_FAIL_SEND");
  if (!limit.empty() && H(tiravane)->sends >= atoi(limit.c_str())) {
    H(tiravane)->error = "stand-in lost the daemon";
    return 0;
  }
  H(tiravane)->sends++;
  return 1;
}

int tiravane_ping(void*, int* outputused) {
  Record("ping");
  if (outputused) *outputused = 1;
  return 1;
}
