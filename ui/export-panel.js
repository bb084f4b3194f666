// SPDX-License-Identifier: AGPL-3.0-or-later
// The stand-alone's export panel: the running export's progress, its result or its failure.
import { clamp, setHidden, setText, setWidth } from './dom.js';
import { native } from './native.js';
import { RENDER_STATE } from './protocol.js';
import { pageTexts } from './texts.js';

export function setUpExportPanel() {
  const byId = (id) => document.getElementById(id);
  const panel = byId('render-panel');
  const title = byId('render-title');
  const intro = byId('render-intro');
  const progress = byId('render-progress');
  const fill = byId('render-fill');
  const percent = byId('render-percent');
  const message = byId('render-message');
  const cancel = byId('render-cancel');
  const close = byId('render-close');
  const reveal = byId('render-reveal');
  let job = null;
  let dismissed = false;

  function draw() {
    setHidden(panel, !job);
    if (!job) return;
    const words = pageTexts().export;
    const running = job.state === RENDER_STATE.running;
    const done = job.state === RENDER_STATE.done;
    const failed = !running && !done;

    setText(title, running ? words.titleRunning : done ? words.titleDone : words.titleFailed);
    setHidden(intro, failed);
    if (!failed) {
      // A function, so that a "$" in the file name is not read as a replacement pattern.
      setText(intro, (running ? words.introRunning : words.introDone).replace('{name}', () => job.name ?? ''));
    }
    setHidden(progress, !running);
    if (running) {
      const fraction = clamp(Number(job.progress) || 0, 0, 1);
      setWidth(fill, `${(fraction * 100).toFixed(1)}%`);
      // The small bias keeps 0.29 at 29 % despite binary fractions.
      setText(percent, `${Math.floor(fraction * 100 + 1e-9)} %`);
    }
    setHidden(message, !failed);
    if (failed) setText(message, words.errors[job.error] ?? words.errors.unknown);
    setText(cancel, words.cancel);
    setText(close, words.close);
    setText(reveal, words.reveal);
    setHidden(cancel, !running);
    setHidden(close, running);
    setHidden(reveal, !done);
  }

  cancel.addEventListener('click', () => native.cancelRender());
  reveal.addEventListener('click', () => native.revealRenderedFile());
  close.addEventListener('click', () => {
    // Status events already on their way still carry the job; they must not reopen it.
    dismissed = true;
    native.closeRender();
    job = null;
    draw();
  });

  return function onStatus(status) {
    if (dismissed) {
      if (status.render) return;
      dismissed = false;
    }
    job = status.render ?? null;
    draw();
  };
}
