// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The element maker, the link-chain helper and the bus observer, on small
// real pipelines.
#include "media/gst_bus_observer.h"
#include "media/gst_element_maker.h"

#include <QTest>

#include <vector>

using namespace orvendel;
using namespace std::chrono_literals;

namespace {

// Builds a pipeline from a launch description and returns it owned, or an empty pointer when
// parsing yields no element. A description that parses with a recoverable error still yields its
// element, because only a null result counts as failure here.
GstElementPtr parsePipeline(const char *description)
{
    GError *raw = nullptr;
    GstElement *parsed = gst_parse_launch(description, &raw);
    // The error is wrapped only so that it is freed; its message is never read.
    GErrorPtr error(raw);
    // gst_object_ref_sink sinks a floating reference, or adds one to an object that is not
    // floating, and GstElementPtr then holds that reference.
    return GstElementPtr(parsed ? static_cast<GstElement *>(gst_object_ref_sink(parsed)) : nullptr);
}

// The message has no source and an empty structure that carries only a name, which is how
// NamesSeen tells messages apart. The message takes over the structure, and the bus takes over the
// message.
void postApplication(GstBus *bus, const char *name)
{
    gst_bus_post(bus, gst_message_new_application(nullptr, gst_structure_new_empty(name)));
}

// Notes the names of the application messages it sees; consumes those
// named consumed.
struct NamesSeen : GstBusFilter
{
    // The default empty name matches none of the names posted in these tests, so a filter built
    // that way never consumes a message.
    explicit NamesSeen(QByteArray consumed = {}) : consumed(std::move(consumed)) {}
    // The name is recorded before the decision is made, so a message this filter consumes still
    // shows up in names. A true result keeps the message from every filter installed after this
    // one.
    bool processBusMessage(GstMessage *message) override
    {
        const QByteArray name = gst_structure_get_name(gst_message_get_structure(message));
        names.append(name);
        return name == consumed;
    }
    QByteArray consumed;
    QList<QByteArray> names;
};

} // namespace

class TestGstToolkit : public QObject
{
    Q_OBJECT

private slots:
    // GStreamer must be set up before any test makes an element.
    void initTestCase() { ensureGstreamer(); }

    void madeElementsAreOwnedNotFloating()
    {
        GstElementPtr element = makeElement("identity", "one");
        QVERIFY(element);
        QVERIFY(!g_object_is_floating(element.get()));
        QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(element.get()), 1);

        // The bin takes a reference of its own; ours stays valid after the bin goes.
        {
            GstElementPtr bin = makeElement("bin");
            QVERIFY(addToBin(GST_BIN(bin.get()), {element.get()}));
            QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(element.get()), 2);
        }
        // Destroying the bin dropped the reference it held, so only ours is left.
        QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(element.get()), 1);
        QCOMPARE(QByteArray(GST_ELEMENT_NAME(element.get())), QByteArray("one"));
    }

    void missingFactoriesAndBadCapsGiveNothing()
    {
        QVERIFY(!makeElement("no-such-element-factory"));
        QVERIFY(!elementAvailable("no-such-element-factory"));
        QVERIFY(elementAvailable("identity"));
        // A field with a type but no value does not parse as caps, so no filter is made.
        QVERIFY(!makeCapsFilter(QStringLiteral("video/x-raw, width=(int)")));
        GstElementPtr filter = makeCapsFilter(QStringLiteral("video/x-raw, width=(int)640"));
        QVERIFY(filter);
        GstCaps *caps = nullptr;
        // Reading the caps property hands back a reference of its own, which the GstCapsPtr below
        // releases.
        g_object_get(filter.get(), "caps", &caps, nullptr);
        GstCapsPtr owned(caps);
        QCOMPARE(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/x-raw");
    }

    void linkChainLinksInOrderAndNamesTheBrokenPair()
    {
        GstElementPtr pipeline = makeElement("pipeline");
        GstElementPtr source = makeElement("audiotestsrc");
        GstElementPtr convert = makeElement("audioconvert");
        GstElementPtr videoSink = makeElement("fakevideosink");
        GstElementPtr sink = makeElement("fakesink");
        QVERIFY(addToBin(GST_BIN(pipeline.get()),
                         {source.get(), convert.get(), videoSink.get(), sink.get()}));
        // Sound cannot go into a video sink.
        QVERIFY(!linkChain({source.get(), convert.get(), videoSink.get()}));
        // A null entry makes the chain fail. Source and convert were already linked by the call
        // before.
        QVERIFY(!linkChain({source.get(), nullptr}));
        GstPadPtr convertSink(gst_element_get_static_pad(convert.get(), "sink"));
        QVERIFY(gst_pad_is_linked(convertSink.get())); // the pair before the broken one
        GstPadPtr convertSrc(gst_element_get_static_pad(convert.get(), "src"));
        QVERIFY(!gst_pad_is_linked(convertSrc.get()));
        // The source pad of convert is still free after the failed chain, so this pair links.
        QVERIFY(linkChain({convert.get(), sink.get()}));
        QVERIFY(gst_pad_is_linked(convertSrc.get()));
        // An element already in a bin cannot be added again.
        GstElementPtr other = makeElement("bin");
        QVERIFY(!addToBin(GST_BIN(other.get()), {sink.get()}));
    }

    // first is installed before second, so it sees every message first. Because it consumes
    // "mine", second only sees "shared". The duplicate installation would otherwise have doubled
    // first's names.
    void filtersSeeMessagesInOrderUntilOneConsumes()
    {
        GstBusObserver observer(GstBusPtr(gst_bus_new()), GST_MESSAGE_APPLICATION);
        NamesSeen first("mine");
        NamesSeen second;
        observer.installFilter(&first);
        observer.installFilter(&second);
        observer.installFilter(&first); // once is enough
        postApplication(observer.bus(), "mine");
        postApplication(observer.bus(), "shared");
        observer.drain();
        QCOMPARE(first.names, (QList<QByteArray>{"mine", "shared"}));
        QCOMPARE(second.names, (QList<QByteArray>{"shared"}));

        // With first gone, "mine" reaches second.
        observer.removeFilter(&first);
        postApplication(observer.bus(), "mine");
        observer.drain();
        QCOMPARE(first.names.size(), 2);
        QCOMPARE(second.names.last(), QByteArray("mine"));
    }

    // remover runs before once and removes it while the same message is being dispatched. once is
    // never called, but after still runs, so removing a filter during dispatch does not skip the
    // filters that follow it.
    void filterMayRemoveItselfWhileHandling()
    {
        GstBusObserver observer{GstBusPtr(gst_bus_new())};
        int calls = 0;
        GstBusFunctionFilter once([&](GstMessage *) {
            ++calls;
            return false;
        });
        NamesSeen after;
        GstBusFunctionFilter remover([&](GstMessage *) {
            observer.removeFilter(&once);
            return false;
        });
        observer.installFilter(&remover);
        observer.installFilter(&once);
        observer.installFilter(&after);
        postApplication(observer.bus(), "a");
        observer.drain();
        QCOMPARE(calls, 0);
        QCOMPARE(after.names.size(), 1);
    }

    void waitsWithoutPolling()
    {
        GstBusObserver observer{GstBusPtr(gst_bus_new())};
        QVERIFY(!observer.dispatchNext(10ms)); // nothing there
        QVERIFY(!observer.waitUntil(20ms, [] { return false; }));
        NamesSeen seen;
        observer.installFilter(&seen);
        postApplication(observer.bus(), "late");
        // Nothing else drains the bus here, so waitUntil has to dispatch the posted message before
        // seen can fill.
        QVERIFY(observer.waitUntil(1s, [&] { return !seen.names.isEmpty(); }));
    }

    void watchDispatchesFromTheEventLoop()
    {
        GstBusObserver observer{GstBusPtr(gst_bus_new())};
        NamesSeen seen;
        observer.installFilter(&seen);
        // After watch, messages are delivered from the Qt event loop. QTRY_COMPARE runs that loop
        // until both have arrived or its timeout ends.
        observer.watch();
        QVERIFY(observer.watching());
        postApplication(observer.bus(), "one");
        postApplication(observer.bus(), "two");
        QTRY_COMPARE(seen.names, (QList<QByteArray>{"one", "two"}));
        observer.unwatch();
        postApplication(observer.bus(), "three");
        // The event loop runs for 50 ms, and "three" must stay undelivered now that the bus is no
        // longer watched.
        QTest::qWait(50);
        QCOMPARE(seen.names.size(), 2);
    }

    // The three rows cover a finite source that reaches its end, a file source whose path cannot
    // be opened, and a live source that keeps going past the 300 ms limit.
    void runToEnd_data()
    {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<bool>("ends");
        QTest::newRow("ends") << QByteArray("audiotestsrc num-buffers=5 ! fakesink") << true;
        QTest::newRow("fails") << QByteArray("filesrc location=/nonexistent/orvendel ! fakesink")
                               << false;
        QTest::newRow("never ends in time")
            << QByteArray("audiotestsrc is-live=true ! fakesink") << false;
    }

    void runToEnd()
    {
        QFETCH(QByteArray, description);
        QFETCH(bool, ends);
        GstElementPtr pipeline = parsePipeline(description.constData());
        QVERIFY(pipeline);
        // Whatever the outcome, runToEnd leaves the pipeline in the NULL state. A zero timeout
        // makes gst_element_get_state report the current state without waiting.
        QCOMPARE(orvendel::runToEnd(pipeline.get(), 300ms), ends);
        GstState state = GST_STATE_VOID_PENDING;
        gst_element_get_state(pipeline.get(), &state, nullptr, 0);
        QCOMPARE(state, GST_STATE_NULL);
    }
};

// A QCoreApplication without a GUI supplies the event loop that the watch test needs.
QTEST_GUILESS_MAIN(TestGstToolkit)
#include "tst_gst_toolkit.moc"
