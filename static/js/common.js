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

  const NETWORK_MESSAGE =
    'Zelvane is not answering. Check that the program is still running, then try again.';

  class RequestError extends Error {}

  function zoneColor(zone) {
    return Object.prototype.hasOwnProperty.call(ZONE_COLORS, zone) ? ZONE_COLORS[zone] : NAVY;
  }

  // Dark text on the light gold of the bakery zone, white on the others.
  function zoneInk(zone) {
    const hex = zoneColor(zone).slice(1);
    const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
    const luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return luminance > 0.5 ? NAVY : '#FFFFFF';
  }

  function paintZone(node, zone) {
    node.style.setProperty('--zone', zoneColor(zone));
    node.style.setProperty('--zone-ink', zoneInk(zone));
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

  function goToSignIn() {
    window.location.assign(SIGN_IN_PATH);
  }

  function describeStatus(status) {
    if (status === 413) return 'The files are too large to send at once (50 MB at most). Send them in smaller groups.';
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
      goToSignIn();
      throw new RequestError('Your session has ended. Please sign in again.');
    }
    if (!response.ok) {
      const failure = errorFromBody(response.status, await response.text());
      const error = new RequestError(failure.message);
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
    const blob = await response.blob();
    const url = URL.createObjectURL(blob);
    const link = el('a', { href: url, download: name, hidden: true });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    return name;
  }

  // A message box: show(text) fills it, clear() empties it; the close button
  // lets the chef dismiss it by keyboard or pointer.
  function messageBox(node) {
    return {
      show(text, details) {
        const lines = Array.isArray(details) && details.length > 0
          ? el('ul', { className: 'message-details' }, details.map((line) => el('li', { text: line })))
          : null;
        node.replaceChildren(
          el('div', { className: 'message-text' }, el('p', { text }), lines),
          el('button', {
            type: 'button',
            className: 'dismiss',
            'aria-label': 'Dismiss message',
            text: '\u00D7',
            onclick: () => node.replaceChildren(),
          }),
        );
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
    goToSignIn,
    messageBox,
    plural,
    NETWORK_MESSAGE,
  };
})();
