#pragma once
// Keeps a second copy of the same program (by executable file name) from
// running in the same session. The marker outlives this object: it stays
// until the process ends, so the guard may be freed right after isFirstRun.

class TSingleApp {
public:
  TSingleApp();
  virtual ~TSingleApp();
  TSingleApp(const TSingleApp &) = delete;
  TSingleApp &operator=(const TSingleApp &) = delete;

  // False also when the marker could not be made: better end than risk two copies.
  bool isFirstRun() const { return fFirstRun; }
  // Raises the windows of the earlier copy; nothing on a first run.
  void BringToFront();

private:
  void *fLoMutex = nullptr;
  bool fFirstRun = true;
};
