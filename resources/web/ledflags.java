// The flagging-point map: polls the page's own text answer once a second and shows one lamp
// per point ("points", 1 to 32, 8 by default) after the start-finish line's.
'use strict';
(function () {
  var points = Board.number('points', 8, 1, 32);
  var map = Board.byId('points');
  var state = Board.byId('state');
  var lamps = [];
  for (var i = 0; i <= points; ++i) {
    var slot = Board.make('div', 'point');
    slot.appendChild(Board.make('span', 'label', i === 0 ? 'S/F' : 'FP ' + i));
    var lamp = Board.make('span', 'lamp');
    slot.appendChild(lamp);
    map.appendChild(slot);
    lamps.push(lamp);
  }

  function show(text) {
    var values = String(text).split('|');
    Lamps.show(Board.byId('light'), Lamps.lights, Number(values[0]));
    for (var i = 0; i < lamps.length; ++i) Lamps.show(lamps[i], Lamps.flags, Number(values[i + 1]));
    Board.setText(state, '');
    document.body.classList.remove('offline');
  }

  function poll() {
    fetch(location.pathname + '?data=1&points=' + points, { cache: 'no-store' })
      .then(function (reply) { if (!reply.ok) throw new Error(String(reply.status)); return reply.text(); })
      .then(show)
      .catch(function () {
        Board.setText(state, 'No connection');
        document.body.classList.add('offline');
      })
      .then(function () { setTimeout(poll, 1000); });
  }
  poll();
})();
