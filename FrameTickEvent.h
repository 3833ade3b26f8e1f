#ifndef FRAMETICKEVENT_H
#define FRAMETICKEVENT_H

// The code of the SDL user event that the frame timer posts for each frame to
// draw: it tells a frame tick from the other user events on the queue. The
// probe that the program tests link into the reader counts ticks by it.
const int kFrameTickCode = 1;

#endif
