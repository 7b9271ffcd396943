// The main client's home page: a page of our own whose buttons call the page
// bridge as the service's real home page would. State lives on the service
// thread like every route.
#include <memory>
#include <string>

#include "Lesson.h"
#include "Routes.h"

namespace service {

namespace {

// These are the ids of the buttons in HomePage and also the names of the window functions they
// call. A new button needs an entry here, in the page's markup and in its args table.
const char* const kButtons[] = {"enterClassroom", "openPages", "exitClassroom", "NotifyError", "exitApp"};

bool IsButton(const std::string& id) {
  for (const char* button : kButtons) {
    if (id == button) return true;
  }
  return false;
}

// Only letters, digits, '-' and '_' reach the page's text and script.
std::string Plain(const std::string& text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_') out += c;
  }
  return out;
}

std::string Trim(const std::string& text) {
  // Only spaces are trimmed, and text of nothing but spaces gives an empty string. For " a=1 "
  // begin is 1 and the last non-space is at 3, so three characters are kept.
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// Empty means that the next page load clicks nothing.
struct HomeState {
  std::string press;  // the button the next page load clicks by itself, once
};

// Fills the lesson and the button to press into a fixed page. A click calls the window function
// named like the button's id, with a JSON string or an empty one, and does nothing where that
// function is missing. A non-empty press makes the page click that button in its load event and
// then request /status/204 with the id in the query, which shows the service that the click took
// place.
std::string HomePage(const std::string& lessonId, const std::string& press) {
  std::string html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Korvel home</title>
<style>
 body { font-family: sans-serif; margin: 32px; background: #f4f6f9; color: #22303f; }
 h1 { font-size: 28px; } .lesson { font-size: 18px; margin-bottom: 24px; }
 button { display: block; margin: 12px 0; padding: 12px 24px; font-size: 18px; border: 0; border-radius: 6px;
          background: #2f6fb5; color: #fff; min-width: 260px; text-align: left; }
 #exitApp { background: #8a96a3; }
</style></head>
<body>
<h1>Welcome to Korvel</h1>
<div class="lesson">Your next class: lesson <span id="lesson">@LESSON@</span></div>
<button id="enterClassroom">Enter the class</button>
<button id="openPages">Open the class notes</button>
<button id="exitClassroom">Leave the class</button>
<button id="NotifyError">Report a page error</button>
<button id="exitApp">Quit Korvel</button>
<script>
(function () {
  var lesson = "@LESSON@";
  function call(name, argument) {
    // The bridge exists only where the client put it.
    if (typeof window[name] === "function") window[name](argument);
  }
  var args = {
    enterClassroom: function () { return JSON.stringify({ lessonId: lesson }); },
    openPages: function () {
      return JSON.stringify({ mode: 0, pages: [ { showType: 0, url: location.origin + "/clientLogin/notes",
                                                  isDefault: 1, title: "Class notes" } ] });
    },
    exitClassroom: function () { return ""; },
    NotifyError: function () { return JSON.stringify({ code: 1, msg: "page error" }); },
    exitApp: function () { return ""; }
  };
  Object.keys(args).forEach(function (id) {
    document.getElementById(id).addEventListener("click", function () { call(id, args[id]()); });
  });
  var press = "@PRESS@";
  if (press) {
    window.addEventListener("load", function () {
      document.getElementById(press).click();
      fetch("/status/204?home-pressed=" + press).catch(function () {});
    });
  }
})();
</script>
</body></html>
)";
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"@LESSON@", Plain(lessonId)},
                                   std::pair<std::string, std::string>{"@PRESS@", Plain(press)}}) {
    // Loops because @LESSON@ stands in the page twice, in the text and in the script. The search
    // goes on behind the inserted value, so the value itself is not scanned again; Plain has also
    // removed any '@' from it.
    for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + value.size())) {
      html.replace(at, key.size(), value);
    }
  }
  return html;
}

Reply Html(const std::string& body) {
  Reply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.body = body;
  return reply;
}

}  // namespace

// GET /clientLogin             the home page; sets the lesson's cookie (the login)
// GET /clientLogin/press?button=ID   the next home page load clicks that button once
// GET /clientLogin/notes       a plain page for "openPages"
void AddClientHomeRoutes(Router& router, const Lesson& lesson) {
  // The handler below keeps a shared pointer, so the state lives on after this function returns
  // and is the same for every request.
  auto state = std::make_shared<HomeState>();
  // The strings are copied into the handler, so it does not refer to lesson later.
  const std::string lessonId = lesson.LessonId();
  const std::string cookie = lesson.Cookie();
  // One handler serves the home page and the paths below it, tells them apart by the full path and
  // answers 404 for the others.
  router.Add("/clientLogin", [state, lessonId, cookie](const Request& request) {
    if (request.path == "/clientLogin/press") {
      const std::string button = request.Arg("button");
      Reply reply;
      // Refused here, since the page's script would look up an element that does not exist.
      if (!IsButton(button)) {
        reply.status = 400;
        reply.body = "unknown button";
        return reply;
      }
      // A second press before the page is loaded replaces the first; they do not queue up.
      state->press = button;
      reply.body = "ok";
      return reply;
    }
    if (request.path == "/clientLogin/notes") return Html("<!doctype html><title>Class notes</title><p>Notes</p>");
    if (request.path != "/clientLogin") {
      Reply reply;
      reply.status = 404;
      return reply;
    }
    Reply reply = Html(HomePage(lessonId, state->press));
    // Cleared once the page has been built, so a reload does not click again.
    state->press.clear();
    // Logging in on the home page gives the browser the lesson's cookie.
    size_t begin = 0;
    // Set-Cookie carries one cookie per header, so the list is split at the semicolons. "a=1; b=2"
    // gives the pieces "a=1" and " b=2", the second trimmed, and so two headers. For the last
    // piece end is the string's size, and begin then moves past it and ends the loop.
    while (begin < cookie.size()) {
      size_t end = cookie.find(';', begin);
      if (end == std::string::npos) end = cookie.size();
      const std::string item = Trim(cookie.substr(begin, end - begin));
      // Skips empty pieces, as after a trailing semicolon, and those without a name and value.
      if (!item.empty() && item.find('=') != std::string::npos) {
        // Path=/ makes the cookie go to the whole host and not just to /clientLogin. Secure limits
        // it to HTTPS, and HttpOnly hides it from the page's scripts.
        reply.headers.push_back({"Set-Cookie:", item + "; Path=/; Secure; HttpOnly"});
      }
      begin = end + 1;
    }
    return reply;
  });
}

}  // namespace service
