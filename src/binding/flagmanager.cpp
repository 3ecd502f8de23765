#include "binding/flagmanager.h"

#include <unistd.h>

#include <cstring>

#include "textutils.h"

namespace {

// A deep copy of an argument vector for getopt to reorder.
class CArgvCopy {
 public:
  CArgvCopy(int argc, char* argv[]) : m_argc(argc), m_argv(nullptr) {
    // One entry more than the count: getopt implementations may look for the closing null, and
    // getopt's vector must not be null even for no words.
    m_argv = new char*[m_argc + 1];
    for (int i = 0; i < m_argc; i++) {
      const size_t size = strlen(argv[i]) + 1;
      m_argv[i] = new char[size];
      memcpy(m_argv[i], argv[i], size);
    }
    m_argv[m_argc] = nullptr;
  }
  ~CArgvCopy() {
    for (int i = 0; i < m_argc; i++) delete[] m_argv[i];
    delete[] m_argv;
  }
  CArgvCopy(const CArgvCopy&) = delete;
  CArgvCopy& operator=(const CArgvCopy&) = delete;

  int m_argc;
  char** m_argv;
};

}  // namespace

CFlagManager::CFlagManager()
    : m_usagerequested(false),
      m_listrequested(false),
      m_address(nullptr),
      m_port(-1),
      m_priority(128),
      m_fork(false),
      m_sync(false),
      m_optstring("p:s:o:lhfy:") {}

CFlagManager::~CFlagManager() {}

void CFlagManager::ParseCommandLine(int argc, char* argv[]) {
  // Owns the copy on every way out, whatever ParseExtraFlag does to the loop variables.
  CArgvCopy copy(argc, argv);
  int count = copy.m_argc;
  char** array = copy.m_argv;

  opterr = 0;
  for (;;) {
    int c = getopt(count, array, m_optstring.c_str());
    if (c == -1) {
      ParseOperands(optind, count, array);
      return;
    } else if (c == 'p') {
      if (!ScanInt(optarg, m_priority) || m_priority < 0 || m_priority > 255)
        throw "Wrong option " + std::string(optarg) + " for argument -p";
    } else if (c == 's') {
      const std::string argument = optarg;
      const size_t colon = argument.find(':');
      m_addressbuf = argument.substr(0, colon);
      m_address = m_addressbuf.c_str();
      if (colon != std::string::npos) {
        if (!ScanInt(argument.substr(colon + 1), m_port) || m_port < 0 || m_port > 65535)
          throw "Wrong option " + argument + " for argument -s";
      }
    } else if (c == 'o') {
      m_liboptions.push_back(optarg);
    } else if (c == 'l') {
      m_listrequested = true;
      return;
    } else if (c == 'h') {
      m_usagerequested = true;
      return;
    } else if (c == 'f') {
      m_fork = true;
    } else if (c == 'y') {
      if (!ParseBool(optarg, m_sync)) throw "Wrong value " + std::string(optarg) + " for sync mode";
    } else if (c == '?') {
      // getopt gives '?' both for an unknown letter and for a missing argument.
      const std::string letter = ToString(static_cast<char>(optopt));
      if (m_optstring.find(letter + ":") == std::string::npos) throw "Unkown option " + letter;
      throw "Option " + letter + " requires an argument";
    } else {
      ParseExtraFlag(count, array, c, optarg);
    }
  }
}

void CFlagManager::PrintUsage() {}

void CFlagManager::ParseExtraFlag(int&, char**&, int&, char*&) {}

void CFlagManager::ParseOperands(int, int, char**) {}
