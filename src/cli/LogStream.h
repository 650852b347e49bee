// The log files of --save-summary and --save-all, written while capture runs:
// each item as soon as it is complete and every item before it is written,
// so a monitor that is killed leaves in the files all it had finished. A
// thread of their own writes them, so capture does not wait for the disk.
//
// An item is complete once the dispatcher has closed it: it failed, or a new
// request came on its capture id (the proxy keeps one id per connection, so
// the last exchange of a connection completes with the connection's next
// request, or at exit). Items are written in log order, numbered by their
// position in the log like the summary writer numbers them, so at exit the
// files hold what the writers of export/LogFiles.h would write for that log.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "capture/CHTTPItem.h"
#include "capture/CTrafficLog.h"

namespace wirelens {

class CLogStream {
 public:
  using Complain = std::function<void(const std::string& message)>;
  // Items waiting for the writer before capture has to wait too. The items
  // belong to the log, so a waiting one costs only its place in the queue.
  static constexpr std::size_t kMaxQueued = 1 << 20;

  explicit CLogStream(Complain complain);
  ~CLogStream();
  CLogStream(const CLogStream&) = delete;
  CLogStream& operator=(const CLogStream&) = delete;

  // Creates (or truncates) the files, mode 0600, refusing a symbolic link; an
  // empty path asks for no file. False with error set when one cannot be made.
  bool Open(const std::string& summaryPath, const std::string& allPath, std::string& error);
  // Queues the log's items that are complete and not yet queued, in order,
  // up to the first one still open: called as the dispatcher closes an item.
  // Closed items must not change afterwards.
  void AddClosedItems(const CTrafficLog& log);
  // Once capture has stopped: queues every item not yet queued.
  void AddRemainingItems(const CTrafficLog& log);
  // Writes what is queued and closes the files. False when something could
  // not be written or decoded (each already complained about).
  bool Finish();

  struct Output;

 private:
  struct Entry {
    int number;
    const CHTTPItem* item;
  };

  bool HasClosedItem(const CTrafficLog& log) const;
  void Add(const CTrafficLog& log, bool closedOnly);
  void Run();
  void WriteBatch(const std::deque<Entry>& batch);
  void WriteEntry(const Entry& entry);
  bool Close(std::unique_ptr<Output>& output);

  Complain m_complain;
  std::unique_ptr<Output> m_summary;
  std::unique_ptr<Output> m_all;
  std::size_t m_nextItem = 0;  // first item of the log not yet queued
  std::mutex m_mutex;
  std::condition_variable m_wake;  // the writer: items queued, or stop
  std::condition_variable m_room;  // Add: the queue has room again
  std::deque<Entry> m_queue;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace wirelens
