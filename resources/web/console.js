// The console's top frame. The pages in its frames call these on window.top.
(function () {
  "use strict";
  // The console directory: where this script was loaded from.
  var script = document.currentScript;
  var directory = script ? script.src.replace(/[^\/]*$/, "") : "";

  // A page of a session is never shown from the browser's memory of it: brought back by Back or
  // Forward as it was left, it is asked for again, so that a session that has ended shows as
  // ended (the answers say no-store, which some browsers keep in that memory all the same).
  window.addEventListener("pageshow", function (event) {
    if (event.persisted && window === window.top) window.location.reload();
  });

  // Opens the page of the event with that ID in place of the whole console window.
  window.goEvent = function (id) {
    var text = String(id);
    if (!/^[1-9][0-9]{0,9}$/.test(text) || Number(text) > 2147483647) return;
    window.top.location.href = directory + "infoobject.tzq?action=-10005&id=" + text;
  };
})();
