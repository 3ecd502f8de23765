// CFlagManager: scans the command line into the settings shared by every client (daemon address,
// port and priority, library options, list, help, fork, sync mode). A client derives from it to
// add flags of its own (ParseExtraFlag), handle the words that are not options (ParseOperands)
// and print its usage text (PrintUsage). Bad flags are thrown as std::string messages.
#ifndef TIRAVANE_BINDING_FLAGMANAGER_H
#define TIRAVANE_BINDING_FLAGMANAGER_H

#include <string>
#include <vector>

class CFlagManager {
 public:
  CFlagManager();
  // Not virtual: the one settings object is destroyed as its own type.
  ~CFlagManager();
  // m_address points into m_addressbuf, so a copy would point into the original.
  CFlagManager(const CFlagManager&) = delete;
  CFlagManager& operator=(const CFlagManager&) = delete;

  // Scans a copy of argv with getopt, so the caller's vector is never reordered. Does not reset
  // the scanner's position: a process scans its command line once.
  void ParseCommandLine(int argc, char* argv[]);

  virtual void PrintUsage();
  // Called for every option character the base scan does not handle.
  virtual void ParseExtraFlag(int& argc, char**& argv, int& c, char*& optarg);
  // Called once the scan has run to its end; optind is the first word that is not an option.
  virtual void ParseOperands(int optind, int argc, char** argv);

  bool m_usagerequested;
  bool m_listrequested;
  const char* m_address;  // null until -s, then m_addressbuf's text
  int m_port;             // -1 until -s gives a port
  int m_priority;
  bool m_fork;
  bool m_sync;
  std::string m_optstring;
  std::string m_addressbuf;
  std::vector<std::string> m_liboptions;  // each -o argument, in command-line order
};

#endif
