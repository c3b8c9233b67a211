// The sign-in page: when another page sent the chef here, says why.
'use strict';

(function () {
  const REASONS = {
    ended: 'Your session has ended. Sign in again to go on.',
    'ended-upload': 'Your session ended before the files were read, so nothing was uploaded. ' +
      'Sign in, then upload the day\'s files again.',
  };

  const reason = new URLSearchParams(window.location.search).get('reason');
  const note = document.getElementById('sign-in-reason');
  if (note && reason && Object.prototype.hasOwnProperty.call(REASONS, reason)) {
    note.textContent = REASONS[reason];
    note.hidden = false;
  }
})();
