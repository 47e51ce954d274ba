// The pool of workers that answer whole requests. A request that waited for a worker longer
// than the pool's deadline is not drawn: its task is told so.
//
// Requests come in groups (the pages of one console session): a group's first request drawn at
// a time takes any idle worker, but its further ones only leave a quarter of the workers idle,
// and a waiting request of a group that has nothing drawn goes first. So however many long pages
// one session asks for, another session's page finds a worker at once; only as many sessions as
// there are workers, each with a long page drawn, fill the pool.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace webconsole {

class WorkerPool {
public:
    // What a worker does with a request it takes.
    enum class Turn {
        draw,      // draws its page
        stopping,  // not drawn: the server stops (shouldDraw said no)
        late,      // not drawn: it waited for a worker past the deadline
    };
    // What a worker does for a request: its task (told whether to draw the page at all), then
    // (once the worker is listed idle again) what lets the request go on.
    struct Job {
        std::function<void(Turn turn)> task;
        std::function<void()> then;
        int fd = -1;         // the client's socket
        std::string group;   // the session whose request it is; empty for none
        std::chrono::steady_clock::time_point queued{};  // when it began to wait for a worker
    };

    // shouldDraw: asked for each job as a worker takes it.
    // deadline: how long a job may wait for a worker and still be drawn.
    WorkerPool(std::function<bool(const Job&)> shouldDraw, std::chrono::milliseconds deadline)
        : m_shouldDraw(std::move(shouldDraw)), m_deadline(deadline) {}
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Start(size_t workers);
    void Post(Job job);
    // Jobs waiting for a worker.
    size_t Waiting();
    // Ends the workers once the jobs posted are done, and waits for them.
    void End();

private:
    // A worker of the pool; woken alone, with its job.
    struct Worker {
        std::condition_variable wake;
        Job job;
    };

    // Whether a worker may start the job now (under the lock).
    bool MayStart(const Job& job) const;
    // Counts the job as drawn (under the lock).
    void Begin(const Job& job);
    void Finish(const Job& job);
    // The waiting job a worker that is free takes next: the first of a group with nothing drawn,
    // else the first that may start; false when none may.
    bool TakeWaiting(Job& job);
    void PostLocked(Job job);
    void Work();

    std::function<bool(const Job&)> m_shouldDraw;
    const std::chrono::milliseconds m_deadline;
    std::mutex m_mutex;
    std::deque<Job> m_tasks;            // waiting for a worker
    std::vector<Worker*> m_idle;        // waiting for a task, the latest last
    bool m_end = false;
    size_t m_count = 0;                 // workers
    size_t m_kept = 0;                  // workers only a group with nothing drawn may take
    size_t m_drawing = 0;               // jobs being drawn
    std::unordered_map<std::string, size_t> m_drawingOf;  // by group, those with a job drawn
    std::vector<std::thread> m_workers;
};

}  // namespace webconsole
