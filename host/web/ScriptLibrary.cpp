/*
 * Holds the JavaScript helper library as one raw string and hands it out by reference. The script
 * defines a single global, wm, whose helpers share byId and skip elements that are missing.
 * fillList empties its list before adding items, so calling it again replaces the old ones.
 */
#include "host/web/ScriptLibrary.h"

namespace waymark {

const std::string& ScriptLibrary()
{
    // Built on the first call and kept until exit, so the reference stays valid. The script must
    // not contain the raw string's closing sequence, which would end the literal early.
    static const std::string library = R"JS(// waymark page library
var wm = (function () {
  'use strict';
  function byId(id) { return document.getElementById(id); }
  return {
    byId: byId,
    // Sets an element's text (never markup).
    setText: function (id, text) { var e = byId(id); if (e) e.textContent = text == null ? '' : String(text); },
    show: function (id, on) { var e = byId(id); if (e) e.style.display = on ? '' : 'none'; },
    // Calls the host; undefined when the page is not allowed to.
    notify: function () {
      var x = window.external;
      return x && typeof x.notify === 'function' ? x.notify.apply(x, arguments) : undefined;
    },
    // Parses an XML text the host answered (guideline list, property set).
    parseXml: function (text) {
      return typeof text === 'string' ? new DOMParser().parseFromString(text, 'application/xml') : null;
    },
    // Builds a list of <li> items with texts and click handlers.
    fillList: function (id, items, onClick) {
      var list = byId(id);
      if (!list) return;
      while (list.firstChild) list.removeChild(list.firstChild);
      items.forEach(function (item, i) {
        var li = document.createElement('li');
        li.textContent = item;
        if (onClick) li.addEventListener('click', function () { onClick(item, i); });
        list.appendChild(li);
      });
    }
  };
})();
)JS";
    return library;
}

} // namespace waymark
