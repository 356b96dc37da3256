// SPDX-License-Identifier: MIT
// The live view in a browser: the scans and figures that talven-host sends
// over the WebSocket at /live (tools/serve/live_frames.h has the frames),
// drawn as --plot and --view draw them. It sends nothing back.
(function () {
  'use strict';

  const NATURAL = { width: 1000, height: 1148 };
  const COLOURS = {
    background: '#fafaf8',
    outsideView: '#ecece8',
    insideView: '#ffffff',
    freeSpace: '#d6e6f5',
    grid: '#c8c8c4',
    gridLabel: '#787874',
    point: '#c8281e',
    noReading: '#969692',
    sensor: '#1e1e1e',
    text: '#1e1e1e',
  };
  const FONT = '"DejaVu Sans", system-ui, sans-serif';
  const NBSP = '\u00a0';
  const PHRASE_GAP = '   ';
  const RECONNECT_MS = 1000;
  const LONG_WAIT_MS = 500;
  const REACH_PX = { mouse: 8, touch: 18 };

  const byId = (id) => document.getElementById(id);
  const canvas = byId('scan');
  const figureCells = {};
  document.querySelectorAll('[data-figure]').forEach((cell) => {
    figureCells[cell.dataset.figure] = cell;
  });

  const state = {
    hello: null, // the device and the geometry
    figures: null,
    newest: null, // the newest scan come in
    shown: null, // the scan drawn: the newest, unless paused
    paused: false,
    connected: false,
    drawn: [], // where the shown scan's valid steps were drawn, in CSS pixels
    pointer: null, // { x, y, reach }
  };

  // --- The scan frame (live_frames.h) ---------------------------------------

  function readScan(buffer) {
    const view = new DataView(buffer);
    if (buffer.byteLength < 40 || view.getUint8(0) !== 1) return null;
    const steps = view.getUint16(2, true);
    if (buffer.byteLength !== 40 + 3 * steps) return null;
    const distances = new Uint32Array(steps);
    for (let i = 0; i < steps; ++i) {
      const at = 40 + 3 * i;
      distances[i] = view.getUint16(at, true) | (view.getUint8(at + 2) << 16);
    }
    return {
      fixedScale: (view.getUint8(1) & 1) !== 0,
      number: view.getUint32(4, true),
      timestamp: view.getUint32(8, true),
      nearest: view.getUint32(12, true),
      median: view.getUint32(16, true),
      farthest: view.getUint32(20, true),
      outerMm: view.getFloat64(24, true),
      ringMm: view.getFloat64(32, true),
      distances,
    };
  }

  // --- The geometry (geometry/geometry.h) -----------------------------------

  function stepAngleDeg(step, g) {
    return ((step - g.frontStep) * 360) / g.stepsPerRevolution;
  }
  function stepAngleRad(step, g) {
    return (stepAngleDeg(step, g) * Math.PI) / 180;
  }
  function insideFieldOfView(step, g) {
    return Math.abs(stepAngleDeg(step, g)) <= g.fieldOfViewDeg / 2;
  }
  function measuredSpan(steps, g) {
    return {
      firstDeg: Math.max(stepAngleDeg(0, g), -g.fieldOfViewDeg / 2),
      lastDeg: Math.min(stepAngleDeg(steps - 1, g), g.fieldOfViewDeg / 2),
    };
  }
  function isValid(distance) {
    return distance >= state.hello.minDistanceMm;
  }

  // --- The picture (picture/scan_painter.cpp) -------------------------------

  function metres(mm) {
    const decimals = mm % 1000 === 0 ? 0 : mm % 100 === 0 ? 1 : 2;
    return (mm / 1000).toFixed(decimals) + ' m';
  }

  // Phrases that wrap between them, never inside one.
  function phrases(parts) {
    return parts.map((part) => part.replace(/ /g, NBSP));
  }

  function font(px, bold) {
    return (bold ? 'bold ' : '') + px + 'px ' + FONT;
  }

  // The lines `parts` fill at `width`, joined by the phrase gap.
  function wrapLines(ctx, parts, width) {
    const lines = [];
    let line = '';
    for (const part of parts) {
      const longer = line ? line + PHRASE_GAP + part : part;
      if (line && ctx.measureText(longer).width > width) {
        lines.push(line);
        line = part;
      } else {
        line = longer;
      }
    }
    if (line) lines.push(line);
    return lines;
  }

  function contentOf(scan, g, span) {
    const steps = scan.distances.length;
    let valid = 0;
    let beyond = 0;
    let noReading = 0;
    scan.distances.forEach((d, step) => {
      if (isValid(d)) {
        ++valid;
        if (d > scan.outerMm) ++beyond;
      } else if (insideFieldOfView(step, g)) {
        ++noReading;
      }
    });
    const figures = [`${valid} of ${steps} steps valid`];
    if (valid > 0) {
      figures.push(`nearest ${metres(scan.nearest)}`, `median ${metres(scan.median)}`,
                   `farthest ${metres(scan.farthest)}`);
    }
    const legend = [];
    if (valid > 0) legend.push({ mark: 'freeSpace', text: 'seen through: free space' });
    if (span.lastDeg - span.firstDeg < 360) legend.push({ mark: 'outsideView', text: 'outside the field of view' });
    if (valid > beyond) legend.push({ mark: 'reading', text: 'reading' });
    if (beyond > 0) legend.push({ mark: 'beyondRim', text: `beyond the rim: ${beyond}` });
    if (noReading > 0) legend.push({ mark: 'noReading', text: 'no reading' });
    return {
      title: phrases([`Scan ${scan.number}`, `timestamp ${scan.timestamp} ms`]),
      figures: phrases(figures),
      scale: phrases(['seen from above, straight ahead up',
                      `rings every ${metres(scan.ringMm)} to ${metres(scan.outerMm)}` +
                        (scan.fixedScale ? ' (fixed)' : ''),
                      `field of view ${span.firstDeg.toFixed(1)}° to ${span.lastDeg.toFixed(1)}°`]),
      legend,
      valid,
    };
  }

  // Where each part goes in an area of width x height.
  function layoutFor(ctx, content, width, height, outerMm) {
    const scale = Math.min(width / NATURAL.width, height / NATURAL.height);
    const px = (natural, smallest) => Math.max(smallest, natural * scale);
    const L = {
      scale,
      px,
      title: font(Math.round(px(26, 14)), true),
      body: font(Math.round(px(16, 12))),
      label: font(Math.round(px(14, 11))),
      bodyPx: Math.round(px(16, 12)),
      titlePx: Math.round(px(26, 14)),
      labelPx: Math.round(px(14, 11)),
    };
    L.swatch = L.labelPx * 1.2;
    const pad = px(12, 4);
    const inner = width - 2 * pad;
    ctx.font = L.title;
    L.titleLines = wrapLines(ctx, content.title, inner);
    L.titleTop = pad;
    ctx.font = L.body;
    L.figureLines = wrapLines(ctx, content.figures, inner);
    L.scaleLines = wrapLines(ctx, content.scale, inner);
    L.figuresTop = L.titleTop + L.titleLines.length * L.titlePx * 1.25 + px(4, 2);
    const figuresBottom = L.figuresTop + L.figureLines.length * L.bodyPx * 1.25;

    ctx.font = L.label;
    const gap = 0.4 * L.swatch;
    const between = 1.75 * L.swatch;
    const rowPx = Math.max(L.swatch, L.labelPx * 1.25) + px(6, 3);
    const rows = [];
    let rowWidth = 0;
    for (const item of content.legend) {
      const itemWidth = L.swatch + gap + ctx.measureText(item.text).width + 4;
      if (!rows.length || rowWidth + between + itemWidth > inner) {
        rows.push([]);
        rowWidth = -between;
      }
      rows[rows.length - 1].push({ item, itemWidth });
      rowWidth += between + itemWidth;
    }
    L.legendItems = [];
    let y = height - pad - rowPx * rows.length;
    const legendTop = y;
    for (const row of rows) {
      const total = row.reduce((sum, r) => sum + r.itemWidth, 0) + between * (row.length - 1);
      let x = pad + (inner - total) / 2;
      for (const r of row) {
        L.legendItems.push({ item: r.item, x, y, width: r.itemWidth, height: rowPx });
        x += r.itemWidth + between;
      }
      y += rowPx;
    }
    L.scaleTop = legendTop - px(4, 2) - L.scaleLines.length * L.bodyPx * 1.25;

    const labelWidth = ctx.measureText('+150°').width;
    L.tick = px(14, 6);
    L.labelOffset = labelWidth / 2 + 0.6 * L.tick + px(4, 2);
    const top = figuresBottom + px(6, 3);
    const bottom = L.scaleTop - px(6, 3);
    const across = width / 2 - L.labelOffset - labelWidth / 2 - 2;
    const upDown = (bottom - top) / 2 - L.labelOffset - L.labelPx / 2 - 2;
    L.radius = Math.max(10, Math.min(across, upDown));
    L.centre = { x: width / 2, y: (top + bottom) / 2 };
    L.perMm = L.radius / outerMm;
    return L;
  }

  // The point at `px` from the sensor along a step's angle, ahead up.
  function along(L, rad, px) {
    return { x: L.centre.x - Math.sin(rad) * px, y: L.centre.y - Math.cos(rad) * px };
  }

  // A valid step where the picture puts it; a reading beyond the rim on it.
  function drawnSteps(scan, g, L) {
    const drawn = [];
    scan.distances.forEach((d, step) => {
      if (!isValid(d)) return;
      const rad = stepAngleRad(step, g);
      const beyond = d > scan.outerMm;
      drawn.push({ step, beyond, at: along(L, rad, beyond ? L.radius : d * L.perMm) });
    });
    return drawn;
  }

  function drawFieldOfView(ctx, L, span) {
    ctx.fillStyle = COLOURS.outsideView;
    ctx.beginPath();
    ctx.arc(L.centre.x, L.centre.y, L.radius, 0, 2 * Math.PI);
    ctx.fill();
    if (span.lastDeg <= span.firstDeg) return;
    // Canvas angles run clockwise from three o'clock; the scan's
    // counter-clockwise from twelve.
    const toCanvas = (deg) => (-(90 + deg) * Math.PI) / 180;
    ctx.fillStyle = COLOURS.insideView;
    ctx.beginPath();
    ctx.moveTo(L.centre.x, L.centre.y);
    if (span.lastDeg - span.firstDeg >= 360) {
      ctx.arc(L.centre.x, L.centre.y, L.radius, 0, 2 * Math.PI);
    } else {
      ctx.arc(L.centre.x, L.centre.y, L.radius, toCanvas(span.firstDeg), toCanvas(span.lastDeg), true);
    }
    ctx.closePath();
    ctx.fill();
  }

  function drawScan(ctx, L, drawn, g) {
    ctx.fillStyle = COLOURS.freeSpace;
    let fan = [];
    drawn.forEach((point, i) => {
      fan.push(point.at);
      if (i + 1 === drawn.length || drawn[i + 1].step !== point.step + 1) {
        ctx.beginPath();
        ctx.moveTo(L.centre.x, L.centre.y);
        fan.forEach((p) => ctx.lineTo(p.x, p.y));
        ctx.closePath();
        ctx.fill();
        fan = [];
      }
    });
    ctx.fillStyle = COLOURS.point;
    const dot = L.px(2.2, 1.3);
    for (const point of drawn) {
      if (point.beyond) continue;
      ctx.beginPath();
      ctx.arc(point.at.x, point.at.y, dot, 0, 2 * Math.PI);
      ctx.fill();
    }
    ctx.strokeStyle = COLOURS.point;
    ctx.lineWidth = L.px(1.6, 1.0);
    ctx.lineCap = 'butt';
    ctx.beginPath();
    for (const point of drawn) {
      if (!point.beyond) continue;
      const end = along(L, stepAngleRad(point.step, g), L.radius + L.tick * 0.6);
      ctx.moveTo(point.at.x, point.at.y);
      ctx.lineTo(end.x, end.y);
    }
    ctx.stroke();
  }

  // A tick inside the rim for each step of the field of view without a
  // valid reading: a gap in the walls is then no reading, not open space.
  function drawNoReadings(ctx, L, scan, g) {
    ctx.strokeStyle = COLOURS.noReading;
    ctx.lineWidth = L.px(1.6, 1.0);
    ctx.beginPath();
    scan.distances.forEach((d, step) => {
      if (isValid(d) || !insideFieldOfView(step, g)) return;
      const rad = stepAngleRad(step, g);
      const from = along(L, rad, L.radius - L.tick);
      const to = along(L, rad, L.radius);
      ctx.moveTo(from.x, from.y);
      ctx.lineTo(to.x, to.y);
    });
    ctx.stroke();
  }

  // The rings from the rim inwards, each labelled where its label clears
  // the one outside it, straight behind the sensor.
  function drawRings(ctx, L, scan) {
    ctx.font = L.label;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'bottom';
    let lastLabelPx = 1e9;
    const inner = Math.ceil(scan.outerMm / scan.ringMm - 1e-6) - 1;
    for (let ring = inner + 1; ring >= 1; --ring) {
      const r = ring > inner ? scan.outerMm : ring * scan.ringMm;
      if (ring <= inner && scan.outerMm - r < scan.ringMm / 2) continue;
      const px = r * L.perMm;
      ctx.strokeStyle = COLOURS.grid;
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.arc(L.centre.x, L.centre.y, px, 0, 2 * Math.PI);
      ctx.stroke();
      if (lastLabelPx - px < L.labelPx * 1.25 + 2) continue;
      lastLabelPx = px;
      ctx.fillStyle = COLOURS.gridLabel;
      ctx.fillText(metres(r), L.centre.x + L.px(4, 2), L.centre.y + px);
    }
  }

  function drawSpokes(ctx, L, scan) {
    ctx.font = L.label;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    for (let deg = -150; deg <= 180; deg += 30) {
      const rad = (deg * Math.PI) / 180;
      const from = along(L, rad, scan.ringMm * 0.5 * L.perMm);
      const to = along(L, rad, L.radius);
      ctx.strokeStyle = COLOURS.grid;
      ctx.lineWidth = 1;
      ctx.setLineDash([1, 3]);
      ctx.beginPath();
      ctx.moveTo(from.x, from.y);
      ctx.lineTo(to.x, to.y);
      ctx.stroke();
      ctx.setLineDash([]);
      const label = along(L, rad, L.radius + L.labelOffset);
      ctx.fillStyle = COLOURS.gridLabel;
      ctx.fillText(deg === 0 ? '0°' : `${deg > 0 ? '+' : ''}${deg}°`, label.x, label.y);
    }
  }

  function drawSensor(ctx, L) {
    const k = Math.max(0.6, L.scale);
    const c = L.centre;
    ctx.beginPath();
    ctx.moveTo(c.x, c.y - 13 * k);
    ctx.lineTo(c.x + 8 * k, c.y + 8 * k);
    ctx.lineTo(c.x, c.y + 3 * k);
    ctx.lineTo(c.x - 8 * k, c.y + 8 * k);
    ctx.closePath();
    ctx.fillStyle = COLOURS.sensor;
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 1.5 * k;
    ctx.fill();
    ctx.stroke();
  }

  function drawLines(ctx, lines, x, top, lineHeight) {
    lines.forEach((line, i) => ctx.fillText(line, x, top + i * lineHeight));
  }

  function drawTexts(ctx, L, content, width) {
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    ctx.font = L.title;
    ctx.fillStyle = COLOURS.text;
    drawLines(ctx, L.titleLines, width / 2, L.titleTop, L.titlePx * 1.25);
    ctx.font = L.body;
    ctx.fillStyle = COLOURS.gridLabel;
    drawLines(ctx, L.figureLines, width / 2, L.figuresTop, L.bodyPx * 1.25);
    drawLines(ctx, L.scaleLines, width / 2, L.scaleTop, L.bodyPx * 1.25);
  }

  function drawSwatch(ctx, mark, x, y, s) {
    switch (mark) {
      case 'freeSpace':
      case 'outsideView':
        ctx.fillStyle = mark === 'freeSpace' ? COLOURS.freeSpace : COLOURS.outsideView;
        ctx.strokeStyle = COLOURS.grid;
        ctx.lineWidth = 1;
        ctx.fillRect(x + 0.5, y + 0.5, s - 1, s - 1);
        ctx.strokeRect(x + 0.5, y + 0.5, s - 1, s - 1);
        break;
      case 'reading':
        ctx.fillStyle = COLOURS.point;
        ctx.beginPath();
        ctx.arc(x + s / 2, y + s / 2, s / 5, 0, 2 * Math.PI);
        ctx.fill();
        break;
      default:
        if (mark === 'beyondRim') {
          ctx.strokeStyle = COLOURS.grid;
          ctx.lineWidth = 1;
          ctx.beginPath();
          ctx.moveTo(x, y + s);
          ctx.lineTo(x + s, y + s);
          ctx.stroke();
        }
        ctx.strokeStyle = mark === 'beyondRim' ? COLOURS.point : COLOURS.noReading;
        ctx.lineWidth = 1.6;
        ctx.beginPath();
        for (const dx of [0.25, 0.5, 0.75]) {
          ctx.moveTo(x + dx * s, y + 1);
          ctx.lineTo(x + dx * s, y + s - 1);
        }
        ctx.stroke();
    }
  }

  function drawLegend(ctx, L) {
    ctx.font = L.label;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'middle';
    for (const entry of L.legendItems) {
      const s = L.swatch;
      const middle = entry.y + entry.height / 2;
      drawSwatch(ctx, entry.item.mark, entry.x, middle - s / 2, s);
      ctx.fillStyle = COLOURS.gridLabel;
      ctx.fillText(entry.item.text, entry.x + 1.4 * s, middle);
    }
  }

  // The whole picture of `scan` in an area of width x height; returns where
  // its valid steps went.
  function paint(ctx, width, height, scan, g) {
    const span = measuredSpan(scan.distances.length, g);
    const content = contentOf(scan, g, span);
    const L = layoutFor(ctx, content, width, height, scan.outerMm);
    const drawn = drawnSteps(scan, g, L);
    ctx.fillStyle = COLOURS.background;
    ctx.fillRect(0, 0, width, height);
    drawFieldOfView(ctx, L, span);
    drawScan(ctx, L, drawn, g);
    drawNoReadings(ctx, L, scan, g);
    drawRings(ctx, L, scan);
    drawSpokes(ctx, L, scan);
    drawSensor(ctx, L);
    drawTexts(ctx, L, content, width);
    drawLegend(ctx, L);
    // A reading beyond the rim is pointed at on its tick.
    return drawn.map((p) => (p.beyond
      ? { step: p.step, at: along(L, stepAngleRad(p.step, g), L.radius + L.tick * 0.3) }
      : { step: p.step, at: p.at }));
  }

  function paintPlaceholder(ctx, width, height, text) {
    ctx.fillStyle = COLOURS.background;
    ctx.fillRect(0, 0, width, height);
    ctx.fillStyle = COLOURS.gridLabel;
    ctx.font = font(16);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    drawLines(ctx, wrapLines(ctx, phrases(text.split(': ')), width - 16), width / 2, height / 2, 20);
  }

  // --- The canvas on the page -----------------------------------------------

  function placeholderText() {
    if (!state.connected && !state.hello) return 'waiting for talven-host';
    const f = state.figures;
    if (f && f.ended) return `no scan taken: run ended: ${f.ended.how}`;
    return `waiting for the first scan: ${f ? linkText(f) : 'connecting'}`;
  }

  function redraw() {
    const rect = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(rect.width));
    const height = Math.max(1, Math.round(rect.height));
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    if (!state.shown || !state.hello) {
      state.drawn = [];
      paintPlaceholder(ctx, width, height, placeholderText());
      return;
    }
    state.drawn = paint(ctx, width, height, state.shown, state.hello);
    const near = pointedStep();
    if (near) {
      ctx.strokeStyle = COLOURS.text;
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      ctx.arc(near.at.x, near.at.y, 5, 0, 2 * Math.PI);
      ctx.stroke();
    }
  }

  function pointedStep() {
    const p = state.pointer;
    if (!p) return null;
    let nearest = null;
    let nearestPx = p.reach;
    for (const point of state.drawn) {
      const px = Math.hypot(point.at.x - p.x, point.at.y - p.y);
      if (px <= nearestPx) {
        nearest = point;
        nearestPx = px;
      }
    }
    return nearest;
  }

  function showPoint() {
    const near = state.shown && state.hello ? pointedStep() : null;
    const out = byId('point');
    if (!near) {
      out.textContent = 'Point at a reading, or touch it, for its angle and distance.';
      return;
    }
    const angle = stepAngleDeg(near.step, state.hello).toFixed(2);
    const distance = state.shown.distances[near.step];
    out.textContent = `scan ${state.shown.number}, step ${near.step}: angle ${angle}°, distance ${distance} mm`;
  }

  function pointAt(event) {
    const rect = canvas.getBoundingClientRect();
    state.pointer = {
      x: event.clientX - rect.left,
      y: event.clientY - rect.top,
      reach: event.pointerType === 'mouse' ? REACH_PX.mouse : REACH_PX.touch,
    };
    redraw();
    showPoint();
  }

  canvas.addEventListener('pointermove', pointAt);
  canvas.addEventListener('pointerdown', pointAt);
  canvas.addEventListener('pointerleave', (event) => {
    if (event.pointerType !== 'mouse') return; // a touch's point stays named
    state.pointer = null;
    redraw();
    showPoint();
  });
  new ResizeObserver(redraw).observe(canvas);

  // --- Pause and save ---------------------------------------------------------

  const pauseButton = byId('pause');
  const saveButton = byId('save');
  pauseButton.setAttribute('aria-pressed', 'false');
  pauseButton.addEventListener('click', () => {
    state.paused = !state.paused;
    pauseButton.textContent = state.paused ? 'Go on' : 'Pause';
    pauseButton.setAttribute('aria-pressed', String(state.paused));
    if (!state.paused) state.shown = state.newest;
    redraw();
    showPoint();
    showFigures();
  });

  // The scan shown, at the picture's own size, as --plot draws it.
  saveButton.addEventListener('click', () => {
    const scan = state.shown;
    if (!scan) return;
    const picture = document.createElement('canvas');
    picture.width = NATURAL.width;
    picture.height = NATURAL.height;
    paint(picture.getContext('2d'), NATURAL.width, NATURAL.height, scan, state.hello);
    picture.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `scan-${scan.number}.png`;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  });

  // --- The figures (as the window shows them) --------------------------------

  function seconds(ms) {
    return (ms / 1000).toFixed(1);
  }

  function linkText(f) {
    if (f.ended) return `run ended: ${f.ended.how}`;
    const w = f.waiting;
    if (f.link === 'reconnecting' && w && w.for.startsWith('the next attempt')) {
      return `reconnecting in ${seconds(w.limitMs - w.waitedMs)} s`;
    }
    if (w && w.waitedMs >= LONG_WAIT_MS) {
      return `waiting ${seconds(w.waitedMs)} s of ${seconds(w.limitMs)} s for ${w.for}`;
    }
    return f.link;
  }

  function setFigure(name, text) {
    if (figureCells[name].textContent !== text) figureCells[name].textContent = text;
  }

  function pictureText() {
    const scan = state.shown;
    if (!scan) return 'no scan yet';
    const f = state.figures;
    const how = state.paused ? 'paused (Go on resumes)'
      : f && f.ended ? 'the last: the run has ended'
      : 'live';
    const outer = `outer ring ${Number((scan.outerMm / 1000).toPrecision(4))}\u00a0m`;
    return `scan ${scan.number}, ${how}; ${outer}, ` +
      (scan.fixedScale ? 'fixed by --plot-range' : 'from the readings');
  }

  function showFigures() {
    const f = state.figures;
    const scan = state.shown;
    setFigure('device', state.hello ? state.hello.device : '');
    setFigure('picture', pictureText());
    if (scan) {
      const valid = scan.distances.filter(isValid).length;
      setFigure('distances', valid ? `${scan.nearest}, ${scan.median}, ${scan.farthest} mm` : 'no valid step');
      setFigure('valid-steps', `${valid} of ${scan.distances.length}`);
    } else {
      setFigure('distances', '');
      setFigure('valid-steps', '');
    }
    showEnd(f && f.ended);
    if (!f) return;
    setFigure('connection', linkText(f));
    setFigure('scans-done', String(f.scansDone));
    const kinds = Object.entries(f.failuresByKind).map(([kind, n]) => `${kind} ${n}`).join(', ');
    setFigure('scans-failed', f.scansFailed ? `${f.scansFailed} (${kinds})` : '0');
    setFigure('scan-rate', `${f.scanRate.toFixed(1)} scans/s` + (f.ended ? ' over the run' : ''));
    setFigure('last-exchange', f.scansDone ? `${f.lastExchangeMs.toFixed(3)} ms` : '');
    setFigure('last-failure', f.lastFailure || 'none');
  }

  function showEnd(ended) {
    const banner = byId('ended');
    banner.hidden = !ended;
    if (!ended) return;
    const code = 'exitCode' in ended ? `exit code ${ended.exitCode}` : 'summing up';
    banner.textContent = `The run has ended: ${ended.how} (${code}).`;
    banner.classList.toggle('failed', 'exitCode' in ended && ended.exitCode !== 0);
  }

  function showStatus(kind, text) {
    const status = byId('status');
    status.className = 'status ' + kind;
    status.textContent = text;
  }

  // --- The connection ---------------------------------------------------------

  function taken(event) {
    if (typeof event.data === 'string') {
      const message = JSON.parse(event.data);
      if (message.type === 'hello') {
        // A host started again: its run from the beginning.
        state.hello = message;
        state.figures = null;
        state.newest = state.shown = null;
        byId('title-device').textContent = message.device;
        document.title = `talven-host: ${message.device}`;
      } else if (message.type === 'figures') {
        state.figures = message;
      }
    } else {
      const scan = readScan(event.data);
      if (!scan) return;
      state.newest = scan;
      if (!state.paused) state.shown = scan;
      saveButton.disabled = false;
    }
    showFigures();
    redraw();
    if (state.pointer) showPoint();
  }

  function connect() {
    const socket = new WebSocket(`ws://${location.host}/live`);
    socket.binaryType = 'arraybuffer';
    socket.addEventListener('open', () => {
      state.connected = true;
      showStatus('live', 'live');
    });
    socket.addEventListener('message', taken);
    socket.addEventListener('close', () => {
      state.connected = false;
      const ended = state.figures && state.figures.ended;
      showStatus('disconnected', (ended ? 'talven-host has ended its run' : 'disconnected from talven-host') +
                 ': trying again every second');
      setTimeout(connect, RECONNECT_MS);
    });
  }

  showFigures();
  redraw();
  connect();
})();
