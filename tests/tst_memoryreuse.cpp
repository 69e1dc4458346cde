// The memory a run keeps from one wheel to the next: a picture's pixels go
// back for the next picture only once nothing holds them any more.

#include "memoryreuse.h"

#include <QImage>
#include <QTest>

#include <cstring>

class TestMemoryReuse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reusedImageHoldsItsPixels_data();
    void reusedImageHoldsItsPixels();
    void memoryGoesBackOnceFree();
    void blocksTooSmallLeave();
    void refusesWhatCannotBe_data();
    void refusesWhatCannotBe();
    void scratchKeepsItsMemory();
};

// As the program does, first of all.
void TestMemoryReuse::initTestCase()
{
    keepLargeBuffersForReuse();
}

void TestMemoryReuse::reusedImageHoldsItsPixels_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("opaque template") << QSize(1200, 800) << QImage::Format_RGB32;
    QTest::newRow("wheel") << QSize(800, 800) << QImage::Format_ARGB32;
    QTest::newRow("one pixel") << QSize(1, 1) << QImage::Format_ARGB32;
    // Rows of three bytes a pixel are padded to whole words.
    QTest::newRow("odd width, 24 bits") << QSize(333, 7) << QImage::Format_RGB888;
}

// The picture is what a QImage of that size and format is, pixel for pixel,
// whatever an earlier picture left in the memory.
void TestMemoryReuse::reusedImageHoldsItsPixels()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    {
        QImage earlier = reusedImage(size.width(), size.height(), format);
        QVERIFY(!earlier.isNull());
        earlier.fill(Qt::red);
    }
    QImage image = reusedImage(size.width(), size.height(), format);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), format);
    QCOMPARE(image.bytesPerLine(), QImage(size, format).bytesPerLine());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, 255));
    QImage expected(size, format);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            expected.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, 255));
    QCOMPARE(image, expected);
}

// A picture's memory serves the next picture once the picture and every
// copy sharing it are gone, never while one still holds it.
void TestMemoryReuse::memoryGoesBackOnceFree()
{
    const QSize size(640, 480);
    const uchar *first = nullptr;
    {
        const QImage a = reusedImage(size.width(), size.height(), QImage::Format_RGB32);
        QVERIFY(!a.isNull());
        first = a.constBits();
    }
    QImage b = reusedImage(size.width(), size.height(), QImage::Format_RGB32);
    QCOMPARE(b.constBits(), first); // given back, taken again

    QImage shared = b; // a copy sharing the pixels keeps them
    b = QImage();
    shared.fill(Qt::blue);
    const QImage c = reusedImage(size.width(), size.height(), QImage::Format_RGB32);
    QVERIFY(c.constBits() != shared.constBits());
    QImage d = reusedImage(size.width(), size.height(), QImage::Format_RGB32);
    QVERIFY(d.constBits() != shared.constBits() && d.constBits() != c.constBits());
    d.fill(Qt::green);
    QCOMPARE(shared.pixel(10, 10), qRgb(0, 0, 255));

    // A smaller picture may take a larger block, but not one over twice its size.
    shared = QImage();
    const QImage half = reusedImage(size.width(), size.height() / 2 - 1, QImage::Format_RGB32);
    QVERIFY(half.constBits() != first);
}

// A block too small for a picture that finds none to fit goes, rather than
// stay idle beside the new one: a wheel's block a little smaller than the
// template's would otherwise be a third picture held through a run.
void TestMemoryReuse::blocksTooSmallLeave()
{
    // Sizes no earlier picture of this test has, the smaller within twice the larger.
    QVERIFY(!reusedImage(3000, 1000, QImage::Format_ARGB32).isNull()); // its block now idle
    const uchar *larger = nullptr;
    {
        const QImage canvas = reusedImage(3000, 1400, QImage::Format_RGB32);
        QVERIFY(!canvas.isNull());
        larger = canvas.constBits();
    }
    // Only the larger block is idle now: the next wheel takes it, where
    // the smaller one, kept, would have been the closer fit.
    const QImage next = reusedImage(3000, 1000, QImage::Format_ARGB32);
    QCOMPARE(next.constBits(), larger);
}

void TestMemoryReuse::refusesWhatCannotBe_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("no width") << 0 << 10 << QImage::Format_RGB32;
    QTest::newRow("negative height") << 10 << -1 << QImage::Format_RGB32;
    QTest::newRow("invalid format") << 10 << 10 << QImage::Format_Invalid;
    QTest::newRow("rows too long") << (1 << 30) << 1 << QImage::Format_ARGB32;
}

void TestMemoryReuse::refusesWhatCannotBe()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QImage::Format, format);
    QVERIFY(reusedImage(width, height, format).isNull());
}

// A working buffer keeps its bytes and its memory while what is asked fits,
// and grows when it does not.
void TestMemoryReuse::scratchKeepsItsMemory()
{
    ScratchBuffer scratch;
    unsigned char *first = scratch.take(1000);
    QVERIFY(first);
    std::memset(first, 0x5a, 1000);
    unsigned char *again = scratch.take(600);
    QCOMPARE(again, first);
    QCOMPARE(int(again[599]), 0x5a);
    unsigned char *larger = scratch.take(1 << 20);
    QVERIFY(larger);
    larger[(1 << 20) - 1] = 7; // the whole size is there
    QCOMPARE(scratch.take(1 << 20), larger);
}

QTEST_APPLESS_MAIN(TestMemoryReuse)
#include "tst_memoryreuse.moc"
