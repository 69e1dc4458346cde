#pragma once

// For as long as it lives, the toolkit's global thread pool runs one thread.
//
// The toolkit cuts large fills (the style's gradients on scroll bars and
// progress bars, repainted for every wheel), conversions and smooth scaling
// into slices for that pool and waits for them: on a machine of many cores
// a repaint then wakes as many threads and waits on each, for the same
// pixels. A run keeps to one thread at a time, as the window's work is
// meant to: the slices go in turn to a single thread while the run's own
// thread waits, and what the run hands to the pool itself runs there at
// once. The earlier limit comes back afterwards.
class OnePoolThread
{
public:
    OnePoolThread();
    ~OnePoolThread();
    OnePoolThread(const OnePoolThread &) = delete;
    OnePoolThread &operator=(const OnePoolThread &) = delete;

private:
    int previousLimit;
};
