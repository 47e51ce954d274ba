// The pool of workers that answer whole requests. A request taken one at a time waits in a queue
// of its own, holding no worker, until the one before it is answered.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace webconsole {

class WorkerPool {
public:
    // What a worker does for a request: its task (told whether to draw the page at all), then
    // (once the worker is listed idle again) what lets the request go on.
    struct Job {
        std::function<void(bool draw)> task;
        std::function<void()> then;
        bool oneAtATime = false;
        int fd = -1;  // the client's socket
    };

    // shouldDraw: asked for each job as a worker takes it.
    explicit WorkerPool(std::function<bool(const Job&)> shouldDraw) : m_shouldDraw(std::move(shouldDraw)) {}
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Start(size_t workers);
    void Post(Job job);
    // Ends the workers once the jobs posted are done, and waits for them.
    void End();

private:
    // A worker of the pool; woken alone, with its job.
    struct Worker {
        std::condition_variable wake;
        Job job;
    };

    void PostLocked(Job job);
    void Work();

    std::function<bool(const Job&)> m_shouldDraw;
    std::mutex m_mutex;
    std::deque<Job> m_tasks;            // waiting for a worker
    std::vector<Worker*> m_idle;        // waiting for a task, the latest last
    std::deque<Job> m_oneAtATimeQueue;  // waiting for their turn
    bool m_oneAtATimeBusy = false;      // one of them is posted or being answered
    bool m_end = false;
    std::vector<std::thread> m_workers;
};

}  // namespace webconsole
