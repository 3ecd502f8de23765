// The web view's one page, GET /: markup, style and script in one text, so that the browser
// asks the daemon for nothing but the page and its event stream (GET /events).
#ifndef TIRAVANED_WEB_PAGE_H
#define TIRAVANED_WEB_PAGE_H

extern const char kWebPage[];

#endif
