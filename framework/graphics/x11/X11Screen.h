#pragma once
// The size of the screen an editor window opens on, asked before there is a
// window: the default screen of the display DISPLAY names.
//
// Threads: any thread; each call has a display connection of its own.

// The default screen's width and height in pixels (the screen DISPLAY names,
// ":0.1" the second). It connects to the display, takes the size the server
// announces to every client that connects, and closes the connection again:
// no connection stays open. False, with nothing written, when there is no
// display to connect to, it does not answer within kX11ConnectTimeout
// (X11Connection.h), or there is no such screen.
bool X11DefaultScreenSize(int* width, int* height);
