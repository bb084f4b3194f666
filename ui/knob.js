// SPDX-License-Identifier: AGPL-3.0-or-later
// A rotary control on one parameter's relay (or two, linked: the ranges' knob moves both): dragged
// up and down, finer with Shift, back to its default on a double click.
import { getSliderState } from './juce/index.js';
import { clamp, formatSigned, formatUnsigned, setAttr, setClass, setText } from './dom.js';
import { editorScale } from './layout.js';

const SWEEP_START_DEG = 135;
const SWEEP_DEG = 270;
const DRAG_RANGE_PX = 200;
const FINE_FACTOR = 0.2;

function pointAt(fraction, radius) {
  const angle = ((SWEEP_START_DEG + SWEEP_DEG * fraction) * Math.PI) / 180;
  return [28 + radius * Math.cos(angle), 28 + radius * Math.sin(angle)];
}

function arcPath(from, to, radius) {
  if (Math.abs(to - from) < 1e-6) return '';
  const [x0, y0] = pointAt(from, radius);
  const [x1, y1] = pointAt(to, radius);
  // The 270 degree sweep passes 180 degrees only beyond two thirds of it.
  const largeArc = Math.abs(to - from) > 2 / 3 ? 1 : 0;
  const sweep = to > from ? 1 : 0;
  return `M ${x0.toFixed(2)} ${y0.toFixed(2)} A ${radius} ${radius} 0 ${largeArc} ${sweep} ${x1.toFixed(2)} ${y1.toFixed(2)}`;
}

function setLine(line, fraction, inner, outer) {
  const [x1, y1] = pointAt(fraction, inner);
  const [x2, y2] = pointAt(fraction, outer);
  setAttr(line, 'x1', x1.toFixed(2));
  setAttr(line, 'y1', y1.toFixed(2));
  setAttr(line, 'x2', x2.toFixed(2));
  setAttr(line, 'y2', y2.toFixed(2));
}

export function setUpKnob(element, defaults) {
  const relays = [getSliderState(element.dataset.param)];
  if (element.dataset.link) relays.push(getSliderState(element.dataset.link));
  const decimals = element.dataset.decimals === undefined ? 1 : Number(element.dataset.decimals);
  const bipolar = element.dataset.bipolar === '1';
  const fill = element.querySelector('.fill');
  const pointer = element.querySelector('.pointer');
  const value = element.querySelector('.readout-value');
  let readOnly = false;
  let drag = null;

  element.querySelector('.track').setAttribute('d', arcPath(0, 1, 22));
  setLine(element.querySelector('.tick'), 0.5, 18, 26);

  const position = () => clamp(Math.max(...relays.map((relay) => relay.getNormalisedValue())), 0, 1);

  function readoutText() {
    const [own, linked] = relays.map((relay) => relay.getScaledValue());
    if (linked !== undefined && Math.abs(own - linked) > 0.05) {
      return `${formatUnsigned(own, 0)}/${formatUnsigned(linked, 0)}`;
    }
    return bipolar ? formatSigned(own, decimals) : formatUnsigned(own, decimals);
  }

  function redraw() {
    const at = position();
    setAttr(fill, 'd', arcPath(bipolar ? 0.5 : 0, at, 22));
    setClass(fill, 'negative', bipolar && relays[0].getScaledValue() < 0);
    setLine(pointer, at, 9, 16);
    // Until the plug-in has described the parameter the number would be made up.
    if (relays.every((relay) => relay.properties.parameterIndex >= 0)) {
      setText(value, readoutText());
      setAttr(element, 'aria-valuenow', formatUnsigned(relays[0].getScaledValue(), decimals));
    }
  }

  function endDrag(event) {
    if (!drag || event.pointerId !== drag.pointerId) return;
    drag = null;
    if (element.hasPointerCapture(event.pointerId)) element.releasePointerCapture(event.pointerId);
    relays.forEach((relay) => relay.sliderDragEnded());
  }

  element.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || readOnly || drag) return;
    drag = { pointerId: event.pointerId, startY: event.clientY, startPosition: position() };
    element.setPointerCapture(event.pointerId);
    relays.forEach((relay) => relay.sliderDragStarted());
    event.preventDefault();
  });

  element.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    // Measured from the press point each time, so Shift rescales the whole travel.
    let travel = (drag.startY - event.clientY) / editorScale() / DRAG_RANGE_PX;
    if (event.shiftKey) travel *= FINE_FACTOR;
    const next = clamp(drag.startPosition + travel, 0, 1);
    relays.forEach((relay) => relay.setNormalisedValue(next));
    redraw();
  });

  element.addEventListener('pointerup', endDrag);
  element.addEventListener('pointercancel', endDrag);

  element.addEventListener('dblclick', () => {
    if (readOnly) return;
    for (const relay of relays) {
      if (!(relay.name in defaults)) continue;
      relay.sliderDragStarted();
      relay.setNormalisedValue(defaults[relay.name]);
      relay.sliderDragEnded();
    }
    redraw();
  });

  // Hosts scroll their own window with the wheel; a knob must not steal it.
  element.addEventListener('wheel', (event) => event.preventDefault(), { passive: false });

  for (const relay of relays) {
    relay.valueChangedEvent.addListener(redraw);
    relay.propertiesChangedEvent.addListener(redraw);
  }
  redraw();

  return {
    element,
    setReadOnly(on) {
      readOnly = on;
      setClass(element, 'read-only', on);
    },
  };
}
