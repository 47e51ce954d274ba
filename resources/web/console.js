// The console's top frame. The pages in its frames call these on window.top.
(function () {
  "use strict";
  // The console directory: where this script was loaded from.
  var script = document.currentScript;
  var directory = script ? script.src.replace(/[^\/]*$/, "") : "";

  // A page of a session brought back by Back or Forward as it was left (the browser's memory of
  // pages keeps it, no-store or not) stays as it was while its session lives, what was typed into
  // it included; once the session has ended (its address answers 403, or the console is gone) the
  // page is asked for again, and shows that the session has ended.
  // The session is asked at the page's own address (a page whose script comes from the shared
  // directory outside the session included).
  window.addEventListener("pageshow", function (event) {
    if (!event.persisted || window !== window.top) return;
    var reload = function () { window.location.reload(); };
    fetch(new URL("favicon.ico", window.location.href).href, { cache: "no-store" }).then(function (answer) {
      if (answer.status === 403) reload();
    }, reload);
  });

  // Opens the page of the event with that ID in place of the whole console window.
  window.goEvent = function (id) {
    var text = String(id);
    if (!/^[1-9][0-9]{0,9}$/.test(text) || Number(text) > 2147483647) return;
    window.top.location.href = directory + "infoobject.tzq?action=-10005&id=" + text;
  };
})();
