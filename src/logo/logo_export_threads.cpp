// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/logo_export_threads.h"

#include "media/gst_handles.h"
#include "platform/logging.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvendel {

namespace {

struct PoolJob
{
    GstTaskPoolFunction function;
    gpointer data;
    int niceness;
};

gpointer runJob(gpointer data)
{
    auto *job = static_cast<PoolJob *>(data);
    // Runs on the new thread, so SYS_gettid names only this thread and PRIO_PROCESS with a thread
    // id renices it alone; a failure only logs and the task still runs.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, thread, job->niceness) != 0)
        qCDebug(lcLogo) << "Export thread keeps its priority";
    job->function(job->data);
    // Each PoolJob is freed here after its task returns, or in poolPush when no thread starts.
    delete job;
    return nullptr;
}

// A GstTaskPool that starts one new thread per task and joins it at the end.
struct LowPriorityTaskPool
{
    GstTaskPool parent;
    int niceness;
};
struct LowPriorityTaskPoolClass
{
    GstTaskPoolClass parent;
};

G_DEFINE_TYPE(LowPriorityTaskPool, low_priority_task_pool, GST_TYPE_TASK_POOL)

void poolPrepare(GstTaskPool *, GError **) {}
void poolCleanup(GstTaskPool *) {}

gpointer poolPush(GstTaskPool *pool, GstTaskPoolFunction function, gpointer data, GError **error)
{
    // The cast holds because GstTaskPool is the first member of LowPriorityTaskPool.
    auto *job =
        new PoolJob{function, data, reinterpret_cast<LowPriorityTaskPool *>(pool)->niceness};
    GThread *thread = g_thread_try_new("logo-export", runJob, job, error);
    if (!thread)
        delete job;
    // The GThread is the id that poolJoin later joins; null with error set when it cannot start.
    return thread;
}

void poolJoin(GstTaskPool *, gpointer id)
{
    if (id)
        g_thread_join(static_cast<GThread *>(id));
}

void low_priority_task_pool_class_init(LowPriorityTaskPoolClass *klass)
{
    GstTaskPoolClass *pool = GST_TASK_POOL_CLASS(klass);
    pool->prepare = poolPrepare;
    pool->cleanup = poolCleanup;
    pool->push = poolPush;
    pool->join = poolJoin;
}

void low_priority_task_pool_init(LowPriorityTaskPool *pool)
{
    // The default until runAtLowPriority stores the caller's niceness.
    pool->niceness = 10;
}

// Called on the thread that creates a task, before the task starts.
GstBusSyncReply onSyncMessage(GstBus *, GstMessage *message, gpointer pool)
{
    // Only a task's CREATE status is acted on, and it is posted synchronously before the task
    // starts, so the pool is set in time; every message still goes on to the asynchronous bus.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS)
        return GST_BUS_PASS;
    GstStreamStatusType type;
    GstElement *owner = nullptr;
    gst_message_parse_stream_status(message, &type, &owner);
    if (type != GST_STREAM_STATUS_TYPE_CREATE)
        return GST_BUS_PASS;
    const GValue *value = gst_message_get_stream_status_object(message);
    if (value && G_VALUE_HOLDS(value, GST_TYPE_TASK))
        gst_task_set_pool(GST_TASK(g_value_get_object(value)), GST_TASK_POOL(pool));
    return GST_BUS_PASS;
}

} // namespace

void runAtLowPriority(GstBus *bus, int niceness)
{
    // The bus keeps the pool for as long as the handler is installed.
    auto *pool =
        static_cast<GstTaskPool *>(g_object_new(low_priority_task_pool_get_type(), nullptr));
    reinterpret_cast<LowPriorityTaskPool *>(pool)->niceness = niceness;
    // Takes over the floating reference, so the bus's handler holds the only one and
    // gst_object_unref frees the pool when the handler is replaced or the bus goes.
    gst_object_ref_sink(pool);
    gst_bus_set_sync_handler(bus, onSyncMessage, pool, gst_object_unref);
}

} // namespace orvendel
