// Helpers shared by the orders page and the dictionary page: building DOM
// nodes from text (never from markup), talking to the server, saving downloads.
'use strict';

(function () {
  const ZONE_ORDER = ['HOT LINE', 'COLD LINE', 'BAKERY/DESSERT', 'BEVERAGES'];
  const ZONE_COLORS = {
    'HOT LINE': '#DC3545',
    'COLD LINE': '#2E86AB',
    'BEVERAGES': '#7C3AED',
    'BAKERY/DESSERT': '#D4A843',
  };
  const NAVY = '#0F2640';
  const SIGN_IN_PATH = '/login';

  // Browser storage shared by every tab of this browser: the last day uploaded
  // here, and the dictionary changes made here, so that each page can tell
  // when what it shows no longer matches what Zelvane holds.
  const DAY_KEY = 'zelvane.day';
  const DICTIONARY_CHANGES_KEY = 'zelvane.dictionaryChanges';
  const KEPT_DICTIONARY_CHANGES = 100;

  const NETWORK_MESSAGE =
    'Zelvane is not answering. Check that the program is still running, then try again.';

  class RequestError extends Error {}

  function zoneColor(zone) {
    return Object.prototype.hasOwnProperty.call(ZONE_COLORS, zone) ? ZONE_COLORS[zone] : NAVY;
  }

  function luminance(hex) {
    const channels = [0, 2, 4].map((i) => parseInt(hex.slice(i + 1, i + 3), 16) / 255);
    const [r, g, b] = channels.map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  }

  function contrast(first, second) {
    const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
    return (light + 0.05) / (dark + 0.05);
  }

  function darker(hex, factor) {
    const channels = [0, 2, 4].map((i) => Math.round(parseInt(hex.slice(i + 1, i + 3), 16) * factor));
    return `#${channels.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
  }

  const WHITE = '#FFFFFF';
  const READABLE = 4.5;

  // The zone's colour (--zone, as printed), the ink that reads best on it
  // (--zone-ink), and a background for small text (--zone-strong): the zone
  // colour itself, or a darker shade of it where white on it would be too faint.
  function paintZone(node, zone) {
    const colour = zoneColor(zone);
    const ink = contrast(colour, WHITE) >= contrast(colour, NAVY) ? WHITE : NAVY;
    let strong = colour;
    if (ink === WHITE) {
      for (let factor = 0.95; contrast(strong, WHITE) < READABLE && factor > 0; factor -= 0.05) {
        strong = darker(colour, factor);
      }
    }
    node.style.setProperty('--zone', colour);
    node.style.setProperty('--zone-ink', ink);
    node.style.setProperty('--zone-strong', strong);
    return node;
  }

  // el('td', {className: 'num', text: '12'}, child, ...): every text goes in as
  // a text node, so names from orders and files can never become markup.
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'text') node.textContent = String(value);
      else if (key === 'className') node.className = value;
      else if (key === 'dataset') Object.assign(node.dataset, value);
      else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
      else node.setAttribute(key, value === true ? '' : String(value));
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  // The sign-in page says why it appeared from the reason in its address.
  function goToSignIn(reason) {
    window.location.assign(`${SIGN_IN_PATH}?reason=${encodeURIComponent(reason || 'ended')}`);
  }

  function readStored(key) {
    try {
      return JSON.parse(localStorage.getItem(key));
    } catch (ignored) {
      return null;
    }
  }

  // Storage full or disabled: the pages still work, they only forget sooner.
  function writeStored(key, value) {
    try {
      localStorage.setItem(key, JSON.stringify(value));
      return true;
    } catch (ignored) {
      return false;
    }
  }

  // { seq, changes: [{ seq, item, text }] }: item is the item key, or null
  // when the change may touch every item (an import).
  function dictionaryChanges() {
    const log = readStored(DICTIONARY_CHANGES_KEY);
    if (log && Number.isInteger(log.seq) && Array.isArray(log.changes)) return log;
    return { seq: 0, changes: [] };
  }

  function recordDictionaryChange(item, text) {
    const log = dictionaryChanges();
    log.seq += 1;
    log.changes.push({ seq: log.seq, item, text });
    log.changes = log.changes.slice(-KEPT_DICTIONARY_CHANGES);
    writeStored(DICTIONARY_CHANGES_KEY, log);
  }

  // The dictionary's key for an item name.
  function itemKey(name) {
    return String(name).trim().toLowerCase();
  }

  // Signing out forgets the day and the changes kept in this browser.
  function forgetAll() {
    try {
      localStorage.removeItem(DAY_KEY);
      localStorage.removeItem(DICTIONARY_CHANGES_KEY);
      sessionStorage.clear();
    } catch (ignored) {
      // Storage disabled: nothing was kept.
    }
  }

  for (const link of document.querySelectorAll('a.signout')) link.addEventListener('click', forgetAll);

  // The top bar and the messages below it stick to the top of the window:
  // the style sheet keeps scrolled-to elements below them through
  // --sticky-height, and a control that gets the keyboard focus under them
  // is scrolled out from under them.
  function keepFocusClearOfStickyArea() {
    const topbar = document.querySelector('.topbar');
    const flash = document.querySelector('.flash');
    if (!topbar) return;
    const update = () => {
      const messages = flash ? flash.getBoundingClientRect().height : 0;
      const height = topbar.getBoundingClientRect().height + (messages > 0 ? 8 + messages : 0);
      document.documentElement.style.setProperty('--sticky-height', `${Math.ceil(height)}px`);
    };
    const observer = new ResizeObserver(update);
    observer.observe(topbar);
    if (flash) observer.observe(flash);
    update();
    document.addEventListener('focusin', (event) => {
      const target = event.target;
      if (!(target instanceof Element) || topbar.contains(target) || target.closest('dialog')) return;
      if (flash && flash.contains(target)) return;
      const covered = Math.max(topbar.getBoundingClientRect().bottom,
        flash && flash.getBoundingClientRect().height > 0 ? flash.getBoundingClientRect().bottom : 0);
      const box = target.getBoundingClientRect();
      if (box.top < covered || box.bottom > window.innerHeight) target.scrollIntoView({ block: 'nearest' });
    });
  }

  keepFocusClearOfStickyArea();

  function describeStatus(status) {
    if (status === 413) return 'The request is larger than Zelvane takes at once (50 MB at most).';
    if (status === 404) return 'Zelvane does not offer this action (error 404). The program may be out of date.';
    if (status >= 500) return `Something went wrong inside Zelvane (error ${status}). The details are in zelvane.log.`;
    return `Zelvane could not handle the request (error ${status}).`;
  }

  // The message for a failed answer: the server's own "error" text when the
  // body is JSON that carries one, otherwise a plain description of the status.
  function errorFromBody(status, bodyText) {
    try {
      const body = JSON.parse(bodyText);
      if (body && typeof body.error === 'string' && body.error !== '') {
        return { message: body.error, warnings: Array.isArray(body.warnings) ? body.warnings : [] };
      }
    } catch (ignored) {
      // Not JSON: the server's own error page.
    }
    return { message: describeStatus(status), warnings: [] };
  }

  // fetch() that sends the user back to sign-in on 401 and turns every other
  // failure into a RequestError carrying a message for the chef.
  async function request(url, options) {
    let response;
    try {
      response = await fetch(url, Object.assign({ credentials: 'same-origin' }, options));
    } catch (ignored) {
      throw new RequestError(NETWORK_MESSAGE);
    }
    if (response.status === 401) {
      goToSignIn('ended');
      throw new RequestError('Your session has ended. Please sign in again.');
    }
    if (!response.ok) {
      const failure = errorFromBody(response.status, await response.text());
      const error = new RequestError(failure.message);
      error.status = response.status;
      error.warnings = failure.warnings;
      throw error;
    }
    return response;
  }

  async function requestJson(url, options) {
    const response = await request(url, options);
    try {
      return await response.json();
    } catch (ignored) {
      throw new RequestError('Zelvane sent an answer that could not be read. Please try again.');
    }
  }

  function postJson(url, body) {
    return requestJson(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
  }

  // The file name of a Content-Disposition header (RFC 6266), or the fallback.
  function downloadName(header, fallback) {
    if (!header) return fallback;
    const extended = /filename\*\s*=\s*([^']*)'[^']*'([^;]+)/i.exec(header);
    if (extended) {
      try {
        return decodeURIComponent(extended[2].trim());
      } catch (ignored) {
        // Fall through to the plain form.
      }
    }
    const quoted = /filename\s*=\s*"((?:[^"\\]|\\.)*)"/i.exec(header);
    if (quoted) return quoted[1].replace(/\\(.)/g, '$1');
    const plain = /filename\s*=\s*([^;]+)/i.exec(header);
    if (plain) return plain[1].trim();
    return fallback;
  }

  async function downloadResponse(response, fallbackName) {
    const name = downloadName(response.headers.get('Content-Disposition'), fallbackName);
    saveBlob(await response.blob(), name);
    return name;
  }

  // Hands the bytes to the browser as a download named `name`.
  function saveBlob(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = el('a', { href: url, download: name, hidden: true });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // A message box: show(text, details, extra) fills it, clear() empties it;
  // the close button lets the chef dismiss it by keyboard or pointer. extra
  // may add a line that stands out under the text (note), a heading for the
  // details (detailsTitle), a further paragraph (more) and buttons
  // ({ label, onClick }). show() returns the buttons.
  function messageBox(node) {
    return {
      show(text, details, extra) {
        const hasDetails = Array.isArray(details) && details.length > 0;
        const note = extra && extra.note ? el('p', { className: 'message-note', text: extra.note }) : null;
        const detailsTitle = hasDetails && extra && extra.detailsTitle
          ? el('p', { className: 'message-details-title', text: extra.detailsTitle })
          : null;
        const lines = hasDetails
          ? el('ul', { className: 'message-details' }, details.map((line) => el('li', { text: line })))
          : null;
        const more = extra && extra.more ? el('p', { className: 'message-more', text: extra.more }) : null;
        const actions = extra && Array.isArray(extra.actions) && extra.actions.length > 0
          ? el('div', { className: 'message-actions' }, extra.actions.map((action) => el('button', {
            type: 'button',
            className: 'button small',
            text: action.label,
            onclick: action.onClick,
          })))
          : null;
        node.replaceChildren(
          el('div', { className: 'message-text' }, el('p', { text }), note, detailsTitle, lines, more, actions),
          el('button', {
            type: 'button',
            className: 'dismiss',
            'aria-label': 'Dismiss message',
            text: '\u00D7',
            onclick: () => node.replaceChildren(),
          }),
        );
        return actions ? Array.from(actions.children) : [];
      },
      clear() {
        node.replaceChildren();
      },
    };
  }

  function plural(count, one, many) {
    return `${count} ${count === 1 ? one : many}`;
  }

  window.Zelvane = {
    ZONE_ORDER,
    RequestError,
    zoneColor,
    paintZone,
    el,
    request,
    requestJson,
    postJson,
    errorFromBody,
    downloadName,
    downloadResponse,
    saveBlob,
    goToSignIn,
    messageBox,
    plural,
    NETWORK_MESSAGE,
    DAY_KEY,
    DICTIONARY_CHANGES_KEY,
    readStored,
    writeStored,
    dictionaryChanges,
    recordDictionaryChange,
    itemKey,
  };
})();
