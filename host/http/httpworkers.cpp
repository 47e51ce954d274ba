#include "httpworkers.h"

#include <algorithm>

namespace webconsole {

void WorkerPool::Start(size_t workers) {
    workers = std::max<size_t>(1, workers);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count = workers;
        m_kept = workers / 4;
    }
    for (size_t i = 0; i < workers; ++i) m_workers.emplace_back([this] { Work(); });
}

bool WorkerPool::MayStart(const Job& job) const {
    if (m_drawing >= m_count) return false;
    return m_drawingOf.count(job.group) == 0 || m_count - m_drawing > m_kept;
}

void WorkerPool::Begin(const Job& job) {
    ++m_drawing;
    ++m_drawingOf[job.group];
}

void WorkerPool::Finish(const Job& job) {
    --m_drawing;
    const auto it = m_drawingOf.find(job.group);
    if (--it->second == 0) m_drawingOf.erase(it);
}

bool WorkerPool::TakeWaiting(Job& job) {
    auto chosen = m_tasks.end();
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (!MayStart(*it)) continue;
        if (m_drawingOf.count(it->group) == 0) {
            chosen = it;
            break;
        }
        if (chosen == m_tasks.end()) chosen = it;
    }
    if (chosen == m_tasks.end()) return false;
    job = std::move(*chosen);
    m_tasks.erase(chosen);
    Begin(job);
    return true;
}

void WorkerPool::Post(Job job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    PostLocked(std::move(job));
}

// The worker that became idle last takes the job: under a few clients the same few workers draw
// every page, so that only their allocator arenas keep what a large page needed (a worker's arena
// keeps its peak), not every worker's in turn; their caches stay warm too.
void WorkerPool::PostLocked(Job job) {
    if (m_idle.empty() || !MayStart(job)) {
        job.queued = std::chrono::steady_clock::now();
        m_tasks.push_back(std::move(job));
        return;
    }
    Worker* worker = m_idle.back();
    m_idle.pop_back();
    Begin(job);
    worker->job = std::move(job);
    worker->wake.notify_one();
}

void WorkerPool::Work() {
    Worker self;
    bool listed = false;  // in m_idle
    bool drawn = false;   // has done a job
    Job next;             // taken from the waiting ones, counted as drawn
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Job job;
        if (next.task) {
            job = std::move(next);
            next = Job{};
        } else if (listed) {
            self.wake.wait(lock, [&] { return bool(self.job.task) || m_end; });
            if (!self.job.task) {
                m_idle.erase(std::find(m_idle.begin(), m_idle.end(), &self));
                return;
            }
            listed = false;  // PostLocked took it off the list
            job = std::move(self.job);
            self.job = Job{};
        } else if (TakeWaiting(job)) {
        } else if (m_end) {
            return;
        } else {
            // A worker that has drawn nothing yet waits under those that have.
            m_idle.insert(drawn ? m_idle.end() : m_idle.begin(), &self);
            listed = true;
            continue;
        }
        lock.unlock();
        const bool late = job.queued != std::chrono::steady_clock::time_point{} &&
                          std::chrono::steady_clock::now() - job.queued > m_deadline;
        job.task(late ? Turn::late : m_shouldDraw(job) ? Turn::draw : Turn::stopping);
        drawn = true;
        lock.lock();
        Finish(job);
        // Listed before the request goes on, so that the client's next request finds this worker
        // idle, unless a waiting request may be drawn now.
        if (!TakeWaiting(next) && !m_end) {
            m_idle.push_back(&self);
            listed = true;
        }
        lock.unlock();
        if (job.then) job.then();
        lock.lock();
    }
}

size_t WorkerPool::Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.size();
}

void WorkerPool::End() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_end = true;
        for (Worker* worker : m_idle) worker->wake.notify_one();
    }
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
}

}  // namespace webconsole
