#include "httpworkers.h"

#include <algorithm>

namespace webconsole {

void WorkerPool::Start(size_t workers) {
    for (size_t i = 0; i < std::max<size_t>(1, workers); ++i) m_workers.emplace_back([this] { Work(); });
}

void WorkerPool::Post(Job job) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (job.oneAtATime) {
        if (m_oneAtATimeBusy) {
            m_oneAtATimeQueue.push_back(std::move(job));
            return;
        }
        m_oneAtATimeBusy = true;
    }
    PostLocked(std::move(job));
}

// The worker that became idle last takes the job: under a few clients the same few workers draw
// every page, so that only their allocator arenas keep what a large page needed (a worker's arena
// keeps its peak), not every worker's in turn; their caches stay warm too.
void WorkerPool::PostLocked(Job job) {
    if (m_idle.empty()) {
        m_tasks.push_back(std::move(job));
        return;
    }
    Worker* worker = m_idle.back();
    m_idle.pop_back();
    worker->job = std::move(job);
    worker->wake.notify_one();
}

void WorkerPool::Work() {
    Worker self;
    bool listed = false;  // in m_idle
    bool drawn = false;   // has done a job
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Job job;
        if (listed) {
            self.wake.wait(lock, [&] { return bool(self.job.task) || m_end; });
            if (!self.job.task) {
                m_idle.erase(std::find(m_idle.begin(), m_idle.end(), &self));
                return;
            }
            listed = false;  // Post took it off the list
            job = std::move(self.job);
            self.job = Job{};
        } else if (!m_tasks.empty()) {
            job = std::move(m_tasks.front());
            m_tasks.pop_front();
        } else if (m_end) {
            return;
        } else {
            // A worker that has drawn nothing yet waits under those that have.
            m_idle.insert(drawn ? m_idle.end() : m_idle.begin(), &self);
            listed = true;
            continue;
        }
        lock.unlock();
        job.task(m_shouldDraw(job));
        drawn = true;
        lock.lock();
        if (job.oneAtATime) {
            if (m_oneAtATimeQueue.empty()) {
                m_oneAtATimeBusy = false;
            } else {
                Job next = std::move(m_oneAtATimeQueue.front());
                m_oneAtATimeQueue.pop_front();
                PostLocked(std::move(next));
            }
        }
        // Listed before the request goes on, so that the client's next request finds this worker
        // idle.
        if (m_tasks.empty() && !m_end) {
            m_idle.push_back(&self);
            listed = true;
        }
        lock.unlock();
        if (job.then) job.then();
        lock.lock();
    }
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
