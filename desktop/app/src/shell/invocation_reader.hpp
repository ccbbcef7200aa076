#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quirevane::shell {

// One thread that reads the pages' invocation texts, in the order they arrived, so that a large
// argument is parsed away from the GTK main thread and the invocations still reach the commands
// in their order. Work not yet started when the reader is destroyed is dropped.
class InvocationReader {
public:
    InvocationReader();
    ~InvocationReader();
    InvocationReader(const InvocationReader&) = delete;
    InvocationReader& operator=(const InvocationReader&) = delete;

    void post(std::function<void()> work);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the queue exists
};

}  // namespace quirevane::shell
