// The process-wide resource list: one line per resource file the system
// opens, appended to "reslist_.txt" in the working directory; a file that
// failed to open is written with the prefix "ERROR: ".
#pragma once

#include <fstream>
#include <mutex>

class reslist
{
  public:
    reslist() = default;
    ~reslist();
    reslist(const reslist&) = delete;
    reslist& operator=(const reslist&) = delete;

    // Creates and opens the stream (out | app) on first use. When the file
    // cannot be opened the stream stays failed and later lines vanish.
    void open();
    // Appends name (and "ERROR: " before it when failed) as one line and
    // flushes. A null name records "(null)".
    void add(const char* name, bool failed);

    // Null until the first record; then the list's stream, owned by the
    // list for the rest of the process.
    std::ofstream* m_pStream = nullptr;

  private:
    std::mutex m_Lock; // the audio stream threads record files too
};

extern reslist gReslist;
